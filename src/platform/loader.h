// Loading a library by file name, looking up its symbols and releasing it:
// LoadLibraryA/GetProcAddress/FreeLibrary on Windows, dlopen/dlsym/dlclose
// elsewhere. A bare file name is searched the platform's usual way.
#pragma once

namespace vexa::platform {

using ModuleHandle = void *;
using Symbol = void (*)();

// Null when the library cannot be loaded.
ModuleHandle LoadModule(const char *fileName) noexcept;

// Null when the module is null or has no such symbol.
Symbol FindSymbol(ModuleHandle module, const char *name) noexcept;

// Drops one reference; a null handle is ignored.
void ReleaseModule(ModuleHandle module) noexcept;

}  // namespace vexa::platform
