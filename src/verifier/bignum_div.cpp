// Long division and reduction: one algorithm, in machine limbs (in 32-bit
// digits where 64-bit limbs do not fit the working arrays or do not exist).
#include <bit>
#include <cstring>

#include "verifier/bignum.h"
#include "verifier/limb_carry.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

namespace {

// Long division (Knuth, TAOCP 4.3.1, algorithm D) in limbs of either width,
// over the Digit working arrays of BnDivMod: limb j of a working array is
// its digits j·P to j·P + P − 1, P = kDigitsPerLimb<Limb>, low digit first.
// Division by the divisor's top limb goes through its reciprocal, computed
// once (Möller and Granlund, "Improved division by invariant integers",
// 2011): multiplications instead of a double-width division per quotient
// limb, which 32-bit x86 code makes through a library call.
template <typename Limb>
struct LongDivision {
  using Wide = typename WideOf<Limb>::type;
  static constexpr unsigned kBits = sizeof(Limb) * 8;
  static constexpr std::size_t kPer = kDigitsPerLimb<Limb>;

  // A limb's digits, low digit first, are its own layout on a little-endian
  // machine, every target of the project: a limb is read and written whole
  // (a limb written as digits and then read whole stalls the read).
  static_assert(std::endian::native == std::endian::little);
  static Limb Load(const Digit *p) noexcept {
    Limb value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  static void Store(Digit *p, Limb value) noexcept { std::memcpy(p, &value, sizeof value); }

  // The divisor's normalised top limb (top bit set) and its reciprocal
  // floor((2^(2·bits) − 1) / top) − 2^bits.
  Limb top;
  Limb reciprocal;
  Limb second;  // the limb below top, 0 for a one-limb divisor

  LongDivision(Limb topLimb, Limb secondLimb) noexcept
      : top(topLimb),
        reciprocal(static_cast<Limb>((static_cast<Wide>(static_cast<Limb>(~topLimb)) << kBits |
                                      static_cast<Limb>(~Limb{0})) /
                                     topLimb)),
        second(secondLimb) {}

  // q = floor((u1·2^bits + u0) / top), *r the remainder; requires u1 < top.
  Limb DivideByTop(Limb u1, Limb u0, Limb *r) const noexcept {
    Wide q = static_cast<Wide>(reciprocal) * u1;
    q += static_cast<Wide>(u1) << kBits | u0;
    Limb q1 = static_cast<Limb>(q >> kBits) + 1;
    Limb remainder = static_cast<Limb>(u0 - q1 * top);
    if (remainder > static_cast<Limb>(q)) {
      --q1;
      remainder += top;
    }
    if (remainder >= top) {
      ++q1;
      remainder -= top;
    }
    *r = remainder;
    return q1;
  }

  // The quotient limb of the top three limbs u2 u1 u0 of a partial dividend,
  // u2 ≤ top: never too small, and at most one too large for the whole
  // divisor (step D3).
  Limb QuotientLimb(Limb u2, Limb u1, Limb u0) const noexcept {
    Limb q;
    Limb r;  // (u2·2^bits + u1) − q·top, while it fits a limb
    if (u2 >= top) {
      q = static_cast<Limb>(~Limb{0});
      r = static_cast<Limb>(u1 + top);
      if (r < u1) return q;  // the remainder does not fit: q stands
    } else {
      q = DivideByTop(u2, u1, &r);
    }
    while (static_cast<Wide>(q) * second > (static_cast<Wide>(r) << kBits | u0)) {
      --q;
      const Limb before = r;
      r += top;
      if (r < before) break;
    }
    return q;
  }

  // w (n limbs) −= q·d (n limbs); returns the borrow limb. The borrow into
  // limb i + 1 is high(q·d[i] + borrow) plus 1 where w[i] is below the low
  // limb of that sum: it never exceeds 2^bits − 1, so it stays one limb,
  // and no signed double-width carry is needed. Unrolled by eight: fully
  // unrolled rows would need three times the stack for no more speed.
  static Limb SubScaled(Digit *w, Limb q, const Digit *d, std::size_t n) noexcept {
    Limb borrow = 0;
    VEXA_UNROLL(8)
    for (std::size_t i = 0; i < n; ++i) {
      const Wide subtrahend = static_cast<Wide>(q) * Load(d + kPer * i) + borrow;
      const Limb low = static_cast<Limb>(subtrahend);
      const Limb limb = Load(w + kPer * i);
      Store(w + kPer * i, static_cast<Limb>(limb - low));
      borrow = static_cast<Limb>(subtrahend >> kBits) + (limb < low ? 1 : 0);
    }
    return borrow;
  }

  // w (n limbs) += d (n limbs); returns the carry, 0 or 1.
  static Limb Add(Digit *w, const Digit *d, std::size_t n) noexcept {
    Limb carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Wide sum = static_cast<Wide>(Load(w + kPer * i)) + Load(d + kPer * i) + carry;
      Store(w + kPer * i, static_cast<Limb>(sum));
      carry = static_cast<Limb>(sum >> kBits);
    }
    return carry;
  }

  // Divides the normalised dividend cc (cl limbs) by the normalised divisor
  // dn (dl limbs, its top limb full). Writes the quotient's cDigits digits;
  // the remainder stays in cc.
  static void Run(Digit *quotient, std::size_t cDigits, Digit *cc, std::size_t cl, const Digit *dn,
                  std::size_t dl) noexcept {
    const LongDivision divisor(Load(dn + kPer * (dl - 1)),
                               dl >= 2 ? Load(dn + kPer * (dl - 2)) : 0);
    for (std::size_t j = cl - dl; j-- > 0;) {
      Digit *window = cc + kPer * j;  // dl + 1 limbs, below dn·2^bits as a number
      const Limb u2 = Load(window + kPer * dl);
      Limb q = divisor.QuotientLimb(u2, Load(window + kPer * (dl - 1)),
                                    dl >= 2 ? Load(window + kPer * (dl - 2)) : 0);
      const Limb borrow = SubScaled(window, q, dn, dl);
      Store(window + kPer * dl, static_cast<Limb>(u2 - borrow));
      if (borrow > u2) {  // rare: add the divisor back once
        --q;
        Store(window + kPer * dl,
              static_cast<Limb>(Load(window + kPer * dl) + Add(window, dn, dl)));
      }
      for (std::size_t i = 0; i < kPer; ++i) {
        if (kPer * j + i < cDigits) quotient[kPer * j + i] = static_cast<Digit>(q);
        q = static_cast<Limb>(static_cast<Wide>(q) >> kDigitBits);
      }
    }
  }
};

}  // namespace

void BnDivMod(Digit *quotient, Digit *remainder, const Digit *c, std::size_t cDigits,
              const Digit *d, std::size_t dDigits) noexcept {
  const std::size_t dd = BnSignificantDigits(d, dDigits);
  if (dd == 0) return;
  // Normalise: shift both so that the divisor's top digit has bit 31 set.
  const unsigned shift = kDigitBits - DigitBitLength(d[dd - 1]);
  Scratch<Digit, kBnDividendDigits, ScratchSite::kBnDivModDividend> cc;
  Scratch<Digit, kBnDigits, ScratchSite::kBnDivModDivisor> dn;
  // The working arrays hold dividend and divisor from digit `offset`: zero
  // digits below a divisor make it fill its top limb. In machine limbs where
  // the arrays have room for that and for the dividend's top limb; the
  // longest dividends and divisors of 64-bit limbs, which do not fit, are
  // divided in 32-bit limbs.
  constexpr std::size_t kPer = kDigitsPerLimb<MachineLimb>;
  std::size_t offset = (kPer - dd % kPer) % kPer;
  std::size_t per = kPer;
  if (dd + offset > kBnDigits ||
      (offset + cDigits + 1 + kPer - 1) / kPer * kPer > kBnDividendDigits) {
    offset = 0;
    per = 1;
  }
  // cc is zero from dd digits up, so a divisor longer than the dividend
  // leaves a remainder equal to the dividend.
  cc[offset + cDigits] = BnShiftLeft(cc + offset, c, shift, cDigits);
  BnShiftLeft(dn + offset, d, shift, dd);

  // Inputs are in cc and dn now; the outputs may overwrite c and d.
  BnClear(quotient, cDigits);
  const std::size_t dl = (dd + offset) / per;
  const std::size_t cl = (offset + cDigits + 1 + per - 1) / per;
  if (cl > dl) {
    if (per == kPer) {
      LongDivision<MachineLimb>::Run(quotient, cDigits, cc, cl, dn, dl);
    } else {
      LongDivision<Digit>::Run(quotient, cDigits, cc, cl, dn, dl);
    }
  }
  BnClear(remainder, dDigits);
  BnShiftRight(remainder, cc + offset, shift, dd);
}

void BnReduce(Digit *a, const Digit *b, std::size_t bDigits, const Digit *c,
              std::size_t cDigits) noexcept {
  Scratch<Digit, kBnProductDigits, ScratchSite::kBnReduceQuotient> quotient;
  BnDivMod(quotient, a, b, bDigits, c, cDigits);
}

}  // namespace vexa::verifier
