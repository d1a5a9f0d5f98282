// Binding to and releasing the PKCS#11 module.
#pragma once

#include <cstdint>

namespace vexa::binding {

// Loads the module, takes its function list, initialises it and reads the
// slots that hold a token. Stores the function list address through
// `providerHandle` on success only. Returns 0, -1, -2, -3 or -4.
int32_t Initialize(void **providerHandle) noexcept;

// Finalises and releases the module. Always returns 0; while unbound it calls
// nothing.
int32_t Finalize() noexcept;

}  // namespace vexa::binding
