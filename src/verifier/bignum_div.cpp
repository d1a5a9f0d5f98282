// Long division and reduction.
#include "verifier/bignum.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

namespace {

// The quotient digit of the top three digits u2 u1 u0 of a partial dividend
// by a normalised divisor whose top digits are `top` (bit 31 set) and
// `second`, with u2 ≤ top. Never too small, and at most one too large for
// the whole divisor (Knuth, TAOCP 4.3.1, step D3).
Digit QuotientDigit(Digit u2, Digit u1, Digit u0, Digit top, Digit second) noexcept {
  uint64_t q;
  uint64_t r;  // (u2·2^32 + u1) − q·top
  if (u2 >= top) {
    q = 0xFFFFFFFFu;
    r = static_cast<uint64_t>(u1) + top;
  } else {
    const Digit pair[2] = {u1, u2};
    Digit digit;
    DigitQuotient(&digit, pair, top);
    q = digit;
    r = (static_cast<uint64_t>(u2) << kDigitBits | u1) - q * top;
  }
  while (r <= 0xFFFFFFFFu && q * second > (r << kDigitBits | u0)) {
    --q;
    r += top;
  }
  return static_cast<Digit>(q);
}

}  // namespace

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
  const Digit second = dd >= 2 ? dn[dd - 2] : 0;
  for (std::size_t i = cDigits + 1; i-- > dd;) {
    Digit *window = cc + (i - dd);  // dd + 1 digits, below dn·2^32 as a number
    Digit q = QuotientDigit(window[dd], window[dd - 1], dd >= 2 ? window[dd - 2] : 0, top, second);
    const Digit borrow = BnSubScaled(window, q, dn, dd);
    const bool tooLarge = borrow > window[dd];
    window[dd] -= borrow;
    if (tooLarge) {  // rare: add the divisor back once
      --q;
      window[dd] += BnAddScaled(window, 1, dn, dd);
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
