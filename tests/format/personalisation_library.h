// Whether the personalisation library is loaded in this process, asked
// without loading it.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vexa::test {

inline bool PersonalisationLoaded() {
#if defined(_WIN32)
  return GetModuleHandleA(VEXA_PERSONALISATION_FILE) != nullptr;
#else
  void *handle = dlopen(VEXA_PERSONALISATION_FILE, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
#endif
}

// Formatting leaves the personalisation library loaded after some failures.
// Drops what an earlier test left, so that a test sees only its own effect.
inline void ReleaseLeftoverPersonalisation() {
  for (int i = 0; i < 16 && PersonalisationLoaded(); ++i) {
#if defined(_WIN32)
    FreeLibrary(GetModuleHandleA(VEXA_PERSONALISATION_FILE));
#else
    void *handle = dlopen(VEXA_PERSONALISATION_FILE, RTLD_NOW | RTLD_NOLOAD);
    dlclose(handle);
    dlclose(handle);
#endif
  }
}

}  // namespace vexa::test
