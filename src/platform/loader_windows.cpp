/*
 * Windows side of the loader: the opaque ModuleHandle is cast to and from HMODULE around each
 * call.
 */
#include "platform/loader.h"

#include <windows.h>

namespace vexa::platform {

ModuleHandle LoadModule(const char *fileName) noexcept {
  return reinterpret_cast<ModuleHandle>(LoadLibraryA(fileName));
}

Symbol FindSymbol(ModuleHandle module, const char *name) noexcept {
  if (module == nullptr) return nullptr;
  // The FARPROC from GetProcAddress is cast to the shared Symbol function-pointer type.
  return reinterpret_cast<Symbol>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) noexcept {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace vexa::platform
