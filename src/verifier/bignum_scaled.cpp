// Adding and subtracting a digit multiple of a number in place: the inner
// steps of multiplication and long division.
#include "verifier/bignum.h"

namespace vexa::verifier {

Digit BnAddScaled(Digit *a, Digit c, const Digit *d, std::size_t digits) noexcept {
  if (c == 0) return 0;
  // c × d[i] + a[i] + carry never exceeds 2^64 − 1.
  uint64_t carry = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const uint64_t sum = static_cast<uint64_t>(c) * d[i] + a[i] + carry;
    a[i] = static_cast<Digit>(sum);
    carry = sum >> kDigitBits;
  }
  return static_cast<Digit>(carry);
}

Digit BnSubScaled(Digit *a, Digit c, const Digit *d, std::size_t digits) noexcept {
  if (c == 0) return 0;
  // c × d[i] + borrow stays below 2^64, and the borrow below 2^32.
  Digit borrow = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const uint64_t product = static_cast<uint64_t>(c) * d[i] + borrow;
    const auto low = static_cast<Digit>(product);
    const Digit value = a[i];
    a[i] = value - low;
    borrow = static_cast<Digit>(product >> kDigitBits) + (value < low ? 1 : 0);
  }
  return borrow;
}

}  // namespace vexa::verifier
