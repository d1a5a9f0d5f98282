// The fixed 2-bit window exponentiation of BnPowMod, worked in Montgomery
// form for an odd modulus.
#pragma once

#include <cstddef>

#include "verifier/bignum.h"

namespace vexa::verifier {

// BnPowMod for an odd d (dDigits ≥ 1): the same result, the same aliasing.
// The base enters Montgomery form through BnReduce; each entry of the table
// b, b², b³ is made once, when a window first needs it; each bit pair costs
// two squarings and at most one multiplication. Squarings of the initial 1 are skipped: the first
// window (never zero) sets the accumulator to its table entry.
template <typename Limb>
void MontgomeryPowModWith(Digit *a, const Digit *b, const Digit *c, std::size_t cDigits,
                          const Digit *d, std::size_t dDigits) noexcept;

void MontgomeryPowMod(Digit *a, const Digit *b, const Digit *c, std::size_t cDigits, const Digit *d,
                      std::size_t dDigits) noexcept;

}  // namespace vexa::verifier
