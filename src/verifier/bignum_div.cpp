// Long division and reduction.
#include <bit>
#include <cstring>

#include "verifier/bignum.h"
#include "verifier/limb_carry.h"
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

// Long division of the normalised dividend cc (cDigits + 1 digits) by the
// normalised divisor dn (dd digits), digit by digit. Writes the quotient's
// cDigits digits; the remainder stays in cc.
void DivideDigits(Digit *quotient, std::size_t cDigits, Digit *cc, const Digit *dn,
                  std::size_t dd) noexcept {
  const Digit top = dn[dd - 1];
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
}

#if defined(VEXA_WIDE_LIMBS)
// The quotient loop in 64-bit limbs, each limb two digits of the working
// arrays (low digit first): a quarter of the digit products of
// DivideDigits. Division by the top limb goes through its reciprocal, computed once
// (Möller and Granlund, "Improved division by invariant integers", 2011).
namespace wide {

using Limb = uint64_t;
constexpr unsigned kLimbBits = 64;

// Limb j of a working array is its digits 2j (low) and 2j + 1 (high), which
// on a little-endian machine is the limb's own layout: there it is read and
// written whole (a limb written as two digits and then read whole stalls the
// read).
Limb Load(const Digit *p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    Limb value;
    std::memcpy(&value, p, sizeof value);
    return value;
  } else {
    return static_cast<Limb>(p[1]) << kDigitBits | p[0];
  }
}

void Store(Digit *p, Limb value) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, sizeof value);
  } else {
    p[0] = static_cast<Digit>(value);
    p[1] = static_cast<Digit>(value >> kDigitBits);
  }
}

// The normalised top limb of a divisor (bit 63 set) and its reciprocal
// floor((2^128 − 1) / top) − 2^64.
struct TopLimb {
  Limb top;
  Limb reciprocal;
};

TopLimb MakeTopLimb(Limb top) noexcept {
  const Uint128 numerator = static_cast<Uint128>(~top) << kLimbBits | ~Limb{0};
  return {top, static_cast<Limb>(numerator / top)};
}

// q = floor((u1·2^64 + u0) / top), *r the remainder; requires u1 < top.
Limb DivideByTop(Limb u1, Limb u0, const TopLimb &divisor, Limb *r) noexcept {
  Uint128 q = static_cast<Uint128>(divisor.reciprocal) * u1;
  q += static_cast<Uint128>(u1) << kLimbBits | u0;
  Limb q1 = static_cast<Limb>(q >> kLimbBits) + 1;
  Limb remainder = u0 - q1 * divisor.top;
  if (remainder > static_cast<Limb>(q)) {
    --q1;
    remainder += divisor.top;
  }
  if (remainder >= divisor.top) {
    ++q1;
    remainder -= divisor.top;
  }
  *r = remainder;
  return q1;
}

// The quotient limb of u2 u1 u0 by a divisor with top limbs top and second,
// u2 ≤ top: never too small, at most one too large (as QuotientDigit).
Limb QuotientLimb(Limb u2, Limb u1, Limb u0, const TopLimb &divisor, Limb second) noexcept {
  Limb q;
  Limb r;  // (u2·2^64 + u1) − q·top, while it fits a limb
  if (u2 >= divisor.top) {
    q = ~Limb{0};
    r = u1 + divisor.top;
    if (r < u1) return q;  // the remainder does not fit: q stands
  } else {
    q = DivideByTop(u2, u1, divisor, &r);
  }
  while (static_cast<Uint128>(q) * second > (static_cast<Uint128>(r) << kLimbBits | u0)) {
    --q;
    const Limb before = r;
    r += divisor.top;
    if (r < before) break;
  }
  return q;
}

// w (n limbs) −= q·d (n limbs); returns the borrow limb. As in BnSubScaled,
// only a signed carry of −2 to 0 runs from limb to limb. Unrolled by eight:
// fully unrolled rows would need three times the stack for no more speed.
Limb SubScaled(Digit *w, Limb q, const Digit *d, std::size_t n) noexcept {
  Int128 carry = 0;
  Limb previousHigh = 0;
  VEXA_UNROLL(8)
  for (std::size_t i = 0; i < n; ++i) {
    const Uint128 product = static_cast<Uint128>(q) * Load(d + 2 * i);
    const Int128 value = static_cast<Int128>(Load(w + 2 * i)) - static_cast<Limb>(product) -
                         static_cast<Int128>(previousHigh) + carry;
    Store(w + 2 * i, static_cast<Limb>(value));
    carry = value >> kLimbBits;
    previousHigh = static_cast<Limb>(product >> kLimbBits);
  }
  return previousHigh - static_cast<Limb>(carry);
}

// w (n limbs) += d (n limbs); returns the carry, 0 or 1.
Limb Add(Digit *w, const Digit *d, std::size_t n) noexcept {
  Limb carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Uint128 sum = static_cast<Uint128>(Load(w + 2 * i)) + Load(d + 2 * i) + carry;
    Store(w + 2 * i, static_cast<Limb>(sum));
    carry = static_cast<Limb>(sum >> kLimbBits);
  }
  return carry;
}

// Long division of the normalised dividend cc by the normalised divisor dn,
// both held from digit `offset` (0 or 1, a zero digit below) so that dn
// fills its top limb: dl = (dd + offset) / 2 divisor limbs, cl dividend
// limbs. Writes the quotient's cDigits digits; the remainder stays in cc.
void DivideLimbs(Digit *quotient, std::size_t cDigits, Digit *cc, std::size_t cl, const Digit *dn,
                 std::size_t dl) noexcept {
  const TopLimb divisor = MakeTopLimb(Load(dn + 2 * (dl - 1)));
  const Limb second = dl >= 2 ? Load(dn + 2 * (dl - 2)) : 0;
  for (std::size_t j = cl - dl; j-- > 0;) {
    Digit *window = cc + 2 * j;  // dl + 1 limbs, below dn·2^64 as a number
    const Limb u2 = Load(window + 2 * dl);
    Limb q = QuotientLimb(u2, Load(window + 2 * (dl - 1)),
                          dl >= 2 ? Load(window + 2 * (dl - 2)) : 0, divisor, second);
    const Limb borrow = SubScaled(window, q, dn, dl);
    Store(window + 2 * dl, u2 - borrow);
    if (borrow > u2) {  // rare: add the divisor back once
      --q;
      Store(window + 2 * dl, Load(window + 2 * dl) + Add(window, dn, dl));
    }
    if (2 * j < cDigits) quotient[2 * j] = static_cast<Digit>(q);
    if (2 * j + 1 < cDigits) quotient[2 * j + 1] = static_cast<Digit>(q >> kDigitBits);
  }
}

}  // namespace wide
#endif

}  // namespace

void BnDivMod(Digit *quotient, Digit *remainder, const Digit *c, std::size_t cDigits,
              const Digit *d, std::size_t dDigits) noexcept {
  const std::size_t dd = BnSignificantDigits(d, dDigits);
  if (dd == 0) return;
  // Normalise: shift both so that the divisor's top digit has bit 31 set.
  const unsigned shift = kDigitBits - DigitBitLength(d[dd - 1]);
  Scratch<Digit, kBnDividendDigits> cc("BnDivMod.cc");
  Scratch<Digit, kBnDigits> dn("BnDivMod.dn");
  // In 64-bit limbs where the working arrays hold dividend and divisor from
  // digit `offset`: a zero digit below a divisor of odd length makes it fill
  // its top limb.
  std::size_t offset = 0;
  bool inLimbs = false;
#if defined(VEXA_WIDE_LIMBS)
  offset = dd % 2;
  inLimbs = dd + offset <= kBnDigits && offset + cDigits + 2 <= kBnDividendDigits;
  if (!inLimbs) offset = 0;
#endif
  // cc is zero from dd digits up, so a divisor longer than the dividend
  // leaves a remainder equal to the dividend.
  cc[offset + cDigits] = BnShiftLeft(cc + offset, c, shift, cDigits);
  BnShiftLeft(dn + offset, d, shift, dd);

  // Inputs are in cc and dn now; the outputs may overwrite c and d.
  BnClear(quotient, cDigits);
  if (inLimbs) {
#if defined(VEXA_WIDE_LIMBS)
    const std::size_t dl = (dd + offset) / 2;
    const std::size_t cl = (offset + cDigits + 2) / 2;
    if (cl > dl) wide::DivideLimbs(quotient, cDigits, cc, cl, dn, dl);
#endif
  } else {
    DivideDigits(quotient, cDigits, cc, dn, dd);
  }
  BnClear(remainder, dDigits);
  BnShiftRight(remainder, cc + offset, shift, dd);
}

void BnReduce(Digit *a, const Digit *b, std::size_t bDigits, const Digit *c,
              std::size_t cDigits) noexcept {
  Scratch<Digit, kBnProductDigits> quotient("BnReduce.quotient");
  BnDivMod(quotient, a, b, bDigits, c, cDigits);
}

}  // namespace vexa::verifier
