// How the library's values are handed to the module's calls: a const buffer
// to a call that takes a non-const pointer, a caller's 32-bit length word to
// a call that reads and writes a CK_ULONG, and a mechanism without parameter.
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"

namespace vexa::binding {

// The module's calls take non-const pointers even for what they only read
// (templates, input data, PINs). This is the one place that drops the const.
template <typename T>
T *ModuleInput(const T *value) noexcept {
  return const_cast<T *>(value);
}

// A mechanism without parameter.
inline CK_MECHANISM Mechanism(CK_MECHANISM_TYPE type) noexcept { return {type, nullptr, 0}; }

// A caller's unsigned 32-bit length word handed to a call that reads and
// writes a CK_ULONG (room on entry, bytes produced on return), which is wider
// than 32 bits on 64-bit platforms. Copies the caller's word in, and the
// value the module leaves back out when this goes out of scope, whatever the
// call returned. A null word stays null: the module gets a null pointer and
// answers it, and nothing is read or written through it here.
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
