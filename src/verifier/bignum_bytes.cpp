// Conversion between BigNum and big-endian byte strings.
#include "verifier/bignum.h"

namespace vexa::verifier {

void BnFromBytes(Digit *a, std::size_t digits, const uint8_t *bytes,
                 std::size_t byteCount) noexcept {
  std::size_t left = byteCount;  // bytes[left - 1] is the next least significant byte
  std::size_t i = 0;
  for (; i < digits && left >= 4; ++i, left -= 4) {
    const uint8_t *p = bytes + left - 4;
    a[i] = static_cast<Digit>(p[0]) << 24 | static_cast<Digit>(p[1]) << 16 |
           static_cast<Digit>(p[2]) << 8 | p[3];
  }
  if (i < digits) {
    Digit value = 0;  // the 0 to 3 bytes that remain, in the low bits
    for (unsigned shift = 0; left > 0; shift += 8)
      value |= static_cast<Digit>(bytes[--left]) << shift;
    a[i++] = value;
  }
  for (; i < digits; ++i) a[i] = 0;
}

void BnToBytes(uint8_t *bytes, std::size_t byteCount, const Digit *a, std::size_t digits) noexcept {
  std::size_t left = byteCount;
  std::size_t i = 0;
  for (; i < digits && left >= 4; ++i, left -= 4) {
    uint8_t *p = bytes + left - 4;
    const Digit value = a[i];
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
  }
  if (i < digits) {
    // The low bytes of one more digit fill what is left; its high bytes do
    // not fit.
    for (Digit value = a[i]; left > 0; value >>= 8) bytes[--left] = static_cast<uint8_t>(value);
  }
  while (left > 0) bytes[--left] = 0;
}

}  // namespace vexa::verifier
