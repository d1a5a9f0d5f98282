// A caller's unsigned 32-bit length word handed to a PKCS#11 call that reads
// and writes a CK_ULONG (room on entry, bytes produced on return), which is
// wider than 32 bits on 64-bit platforms.
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"

namespace vexa::binding {

// Copies the caller's word in, and the value the module leaves back out when
// this goes out of scope, whatever the call returned. A null word stays null:
// the module gets a null pointer and answers it, and nothing is read or
// written through it here.
class CallerLength {
 public:
  explicit CallerLength(uint32_t *caller) noexcept
      : caller_(caller), value_(caller != nullptr ? *caller : 0) {}
  ~CallerLength() {
    if (caller_ != nullptr) *caller_ = static_cast<uint32_t>(value_);
  }
  CallerLength(const CallerLength &) = delete;
  CallerLength &operator=(const CallerLength &) = delete;

  CK_ULONG *Get() noexcept { return caller_ != nullptr ? &value_ : nullptr; }

 private:
  uint32_t *caller_;
  CK_ULONG value_;
};

}  // namespace vexa::binding
