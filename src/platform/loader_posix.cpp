#include "platform/loader.h"

#include <dlfcn.h>

namespace vexa::platform {

ModuleHandle LoadModule(const char *fileName) noexcept {
  // RTLD_LOCAL keeps the module's symbols out of the global namespace, so two
  // modules exporting the same PKCS#11 names never bind to each other.
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

Symbol FindSymbol(ModuleHandle module, const char *name) noexcept {
  if (module == nullptr) return nullptr;
  void *address = dlsym(module, name);
  Symbol symbol = nullptr;
  static_assert(sizeof symbol == sizeof address);
  __builtin_memcpy(&symbol, &address, sizeof symbol);
  return symbol;
}

void ReleaseModule(ModuleHandle module) noexcept {
  if (module != nullptr) dlclose(module);
}

}  // namespace vexa::platform
