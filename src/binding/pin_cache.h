// The last user PIN that was proven or set, kept as zero-terminated text of
// at most 15 bytes. The key operations log in with it. It survives
// VEXA_Finalize and lives as long as the library stays loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binding/pkcs11.h"

namespace vexa::binding {

class PinCache {
 public:
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kLongestPin = kSize - 1;

  // A PIN that the cache can hold whole: at most 15 bytes.
  static bool Fits(uint32_t length) noexcept { return length <= kLongestPin; }

  // Zeroes all 16 bytes, then copies `length` bytes of the PIN. The caller
  // has checked Fits(length).
  void Store(const uint8_t *pin, uint32_t length) noexcept;

  // The text up to the first zero byte, and its length.
  CK_UTF8CHAR_PTR Text() noexcept { return bytes_; }
  CK_ULONG Length() const noexcept;

  void Wipe() noexcept;

 private:
  CK_UTF8CHAR bytes_[kSize] = {};
};

PinCache &Pins() noexcept;

}  // namespace vexa::binding
