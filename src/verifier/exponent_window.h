// The left-to-right walk over an exponent in fixed 2-bit windows, shared by
// the plain and the Montgomery exponentiation.
#pragma once

#include <cstddef>

#include "verifier/digit.h"

namespace vexa::verifier {

// Walks the exponent c, whose k ≥ 1 digits have a non-zero top digit, from
// its top: for every bit pair, square() twice and then, when the pair (the
// window, 1 to 3) is non-zero, multiply(window). Zero pairs above the top
// digit's highest set bit are skipped, so the first window may begin with one
// zero bit.
template <typename Square, typename Multiply>
void WalkExponentWindows(const Digit *c, std::size_t k, Square &&square, Multiply &&multiply) {
  for (std::size_t i = k; i-- > 0;) {
    Digit w = c[i];
    unsigned bits = kDigitBits;
    if (i == k - 1) {
      while (w < 0x40000000u) {
        w <<= 2;
        bits -= 2;
      }
    }
    for (unsigned pair = 0; pair < bits / 2; ++pair) {
      square();
      square();
      const Digit window = w >> (kDigitBits - 2);
      if (window != 0) multiply(window);
      w <<= 2;
    }
  }
}

}  // namespace vexa::verifier
