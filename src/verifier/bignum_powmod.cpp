// Modular exponentiation with a fixed 2-bit window.
#include "verifier/bignum.h"
#include "verifier/exponent_window.h"
#include "verifier/montgomery_powmod.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

namespace {

// The exponentiation through BnMulMod, for moduli Montgomery form cannot
// take (even ones, zero among them).
void PlainPowMod(Digit *a, const Digit *b, const Digit *c, std::size_t cDigits, const Digit *d,
                 std::size_t dDigits) noexcept {
  // powers + (s − 1) × kBnDigits is b^s: b itself (not reduced), b², b³.
  Scratch<Digit, 3 * kBnDigits, ScratchSite::kBnPowModPowers> powers;
  Scratch<Digit, kBnDigits, ScratchSite::kBnPowModResult> t;
  Digit *p1 = powers;
  Digit *p2 = powers + kBnDigits;
  Digit *p3 = powers + 2 * kBnDigits;
  BnCopy(p1, b, dDigits);
  BnMulMod(p2, p1, b, d, dDigits);
  BnMulMod(p3, p2, b, d, dDigits);
  BnClear(t, dDigits);
  t[0] = 1;

  const std::size_t k = BnSignificantDigits(c, cDigits);
  if (k != 0) {
    WalkExponentWindows(
        c, k, [&] { BnMulMod(t, t, t, d, dDigits); },
        [&](Digit window) { BnMulMod(t, t, powers + (window - 1) * kBnDigits, d, dDigits); });
  }
  BnCopy(a, t, dDigits);
}

}  // namespace

void BnPowMod(Digit *a, const Digit *b, const Digit *c, std::size_t cDigits, const Digit *d,
              std::size_t dDigits) noexcept {
  if (dDigits > 0 && (d[0] & 1) != 0) {
    MontgomeryPowMod(a, b, c, cDigits, d, dDigits);
  } else {
    PlainPowMod(a, b, c, cDigits, d, dDigits);
  }
}

}  // namespace vexa::verifier
