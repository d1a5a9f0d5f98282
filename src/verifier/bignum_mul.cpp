// Schoolbook multiplication.
#include "verifier/bignum.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

// Row i adds b[i]·c into t at offset i, with leading zero digits of b and c skipped. a is written
// only by the final copy, so it may alias b or c.
void BnMul(Digit *a, const Digit *b, const Digit *c, std::size_t digits) noexcept {
  Scratch<Digit, kBnProductDigits, ScratchSite::kBnMulProduct> t;
  const std::size_t bD = BnSignificantDigits(b, digits);
  const std::size_t cD = BnSignificantDigits(c, digits);
  for (std::size_t i = 0; i < bD; ++i) {
    // The carry out of row i lands on digit i + cD, just above the span that row touched.
    t[i + cD] += BnAddScaled(t + i, b[i], c, cD);
  }
  BnCopy(a, t, 2 * digits);
}

}  // namespace vexa::verifier
