// A caller's PIN as the module's calls take it: a non-const byte pointer.
// The module only reads it.
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"

namespace vexa::pin {

inline CK_UTF8CHAR_PTR PinBytes(const uint8_t *pin) noexcept {
  return const_cast<CK_UTF8CHAR_PTR>(pin);
}

}  // namespace vexa::pin
