// Copying, clearing, comparing, counting, subtracting and shifting BigNums.
#include "verifier/bignum.h"

namespace vexa::verifier {

void BnCopy(Digit *a, const Digit *b, std::size_t digits) noexcept {
  for (std::size_t i = 0; i < digits; ++i) a[i] = b[i];
}

void BnClear(Digit *a, std::size_t digits) noexcept {
  for (std::size_t i = 0; i < digits; ++i) a[i] = 0;
}

int BnCompare(const Digit *a, const Digit *b, std::size_t digits) noexcept {
  // Scans from the most significant digit down, so the first differing digit decides; e.g. a =
  // {5,2}, b = {9,1} returns 1 because a[1] = 2 > b[1] = 1.
  for (std::size_t i = digits; i-- > 0;) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

std::size_t BnSignificantDigits(const Digit *a, std::size_t digits) noexcept {
  std::size_t count = digits;
  while (count > 0 && a[count - 1] == 0) --count;
  return count;
}

Digit BnSub(Digit *a, const Digit *b, const Digit *c, std::size_t digits) noexcept {
  Digit borrow = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const Digit x = b[i];
    const Digit y = c[i];
    const Digit difference = x - y - borrow;
    // A borrow goes out when x < y, or when x == y with a borrow coming in (0 − 1 wraps); x > y
    // never borrows, since x − y ≥ 1 absorbs it.
    borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
    a[i] = difference;
  }
  return borrow;
}

Digit BnShiftLeft(Digit *a, const Digit *b, unsigned s, std::size_t digits) noexcept {
  if (s >= kDigitBits) return 0;
  Digit carry = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const Digit value = b[i];
    a[i] = value << s | carry;
    // With s = 0 the carry stays 0, because shifting a Digit by kDigitBits would be undefined.
    carry = s > 0 ? value >> (kDigitBits - s) : 0;
  }
  return carry;
}

Digit BnShiftRight(Digit *a, const Digit *b, unsigned s, std::size_t digits) noexcept {
  if (s >= kDigitBits) return 0;
  Digit carry = 0;
  // Runs from the top digit down, so each digit's carry holds the low bits of the digit above it.
  for (std::size_t i = digits; i-- > 0;) {
    const Digit value = b[i];
    a[i] = value >> s | carry;
    carry = s > 0 ? value << (kDigitBits - s) : 0;
  }
  return carry;
}

}  // namespace vexa::verifier
