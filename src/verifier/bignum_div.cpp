// Long division and reduction.
#include "verifier/bignum.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

void BnDivMod(Digit *quotient, Digit *remainder, const Digit *c, std::size_t cDigits,
              const Digit *d, std::size_t dDigits) noexcept {
  const std::size_t dd = BnSignificantDigits(d, dDigits);
  if (dd == 0) return;
  // Normalise: shift both so that the divisor's top digit has bit 31 set.
  const unsigned shift = kDigitBits - DigitBitLength(d[dd - 1]);
  Scratch<Digit, kBnDividendDigits> cc("BnDivMod.cc");
  Scratch<Digit, kBnDigits> dn("BnDivMod.dn");
  // cc is zero from dd digits up, so a divisor longer than the dividend
  // leaves a remainder equal to the dividend.
  cc[cDigits] = BnShiftLeft(cc, c, shift, cDigits);
  BnShiftLeft(dn, d, shift, dd);
  const Digit top = dn[dd - 1];

  // Inputs are in cc and dn now; the outputs may overwrite c and d.
  BnClear(quotient, cDigits);
  for (std::size_t i = cDigits + 1; i-- > dd;) {
    Digit *window = cc + (i - dd);
    // Estimate from the top two digits against top + 1: never too large,
    // and the correction below counts it up to the exact digit.
    Digit q;
    if (top == 0xFFFFFFFFu) {
      q = window[dd];
    } else {
      const Digit pair[2] = {window[dd - 1], window[dd]};
      DigitQuotient(&q, pair, top + 1);
    }
    window[dd] -= BnSubScaled(window, q, dn, dd);
    while (window[dd] != 0 || BnCompare(window, dn, dd) >= 0) {
      ++q;
      window[dd] -= BnSub(window, window, dn, dd);
    }
    quotient[i - dd] = q;
  }
  BnClear(remainder, dDigits);
  BnShiftRight(remainder, cc, shift, dd);
}

void BnReduce(Digit *a, const Digit *b, std::size_t bDigits, const Digit *c,
              std::size_t cDigits) noexcept {
  Scratch<Digit, kBnProductDigits> quotient("BnReduce.quotient");
  BnDivMod(quotient, a, b, bDigits, c, cDigits);
}

}  // namespace vexa::verifier
