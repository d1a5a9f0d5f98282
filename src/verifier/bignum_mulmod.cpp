// Modular multiplication by product and long division.
#include "verifier/bignum.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

void BnMulMod(Digit *a, const Digit *b, const Digit *c, const Digit *d,
              std::size_t digits) noexcept {
  Scratch<Digit, kBnProductDigits, ScratchSite::kBnMulModProduct> t;
  BnMul(t, b, c, digits);
  BnReduce(a, t, 2 * digits, d, digits);
}

}  // namespace vexa::verifier
