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
  // Digit i takes a[i] − low(c × d[i]) − high(c × d[i − 1]) plus the signed
  // carry of digit i − 1 (−2 to 0): only that carry runs from digit to
  // digit, so the products need not wait for it.
  int64_t carry = 0;
  Digit previousHigh = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const uint64_t product = static_cast<uint64_t>(c) * d[i];
    const int64_t value = static_cast<int64_t>(a[i]) - static_cast<Digit>(product) -
                          static_cast<int64_t>(previousHigh) + carry;
    a[i] = static_cast<Digit>(value);
    carry = value >> kDigitBits;
    previousHigh = static_cast<Digit>(product >> kDigitBits);
  }
  return static_cast<Digit>(previousHigh - carry);
}

}  // namespace vexa::verifier
