// Conversion between BigNum and big-endian byte strings.
#include "verifier/bignum.h"

namespace vexa::verifier {

void BnFromBytes(Digit *a, std::size_t digits, const uint8_t *bytes,
                 std::size_t byteCount) noexcept {
  std::size_t left = byteCount;  // bytes[left - 1] is the next least significant byte
  for (std::size_t i = 0; i < digits; ++i) {
    Digit value = 0;
    for (unsigned shift = 0; shift < kDigitBits && left > 0; shift += 8) {
      value |= static_cast<Digit>(bytes[--left]) << shift;
    }
    a[i] = value;
  }
}

void BnToBytes(uint8_t *bytes, std::size_t byteCount, const Digit *a, std::size_t digits) noexcept {
  std::size_t left = byteCount;
  for (std::size_t i = 0; i < digits && left > 0; ++i) {
    Digit value = a[i];
    for (unsigned shift = 0; shift < kDigitBits && left > 0; shift += 8) {
      bytes[--left] = static_cast<uint8_t>(value);
      value >>= 8;
    }
  }
  while (left > 0) bytes[--left] = 0;
}

}  // namespace vexa::verifier
