// Montgomery multiplication over machine-word limbs, for an odd modulus.
//
// A Montgomery modulus of `limbs` limbs works with R = 2^(limb bits × limbs);
// a value x is held as x·R mod n. MontMul and MontSqr take and give values
// below n. The limb type is the widest one whose double-width product the
// compiler offers (MontLimb); the 32-bit form is built everywhere as well, so
// that both are tested on every platform. Both run the one sweep of
// montgomery.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verifier/bignum.h"

namespace vexa::verifier {

using MontLimb = MachineLimb;

template <typename Limb>
struct MontModulus {
  static constexpr std::size_t kDigitsPerLimb = sizeof(Limb) / sizeof(Digit);
  static constexpr std::size_t kMaxLimbs = (kBnDigits + kDigitsPerLimb - 1) / kDigitsPerLimb;

  Limb n[kMaxLimbs];
  std::size_t limbs;
  Limb n0inv;  // −n^−1 modulo 2^(limb bits)
};

// Limbs of the odd modulus d of dd ≥ 1 significant digits, and its inverse.
template <typename Limb>
void MontSetup(MontModulus<Limb> *mod, const Digit *d, std::size_t dd) noexcept;

// out (limbs limbs) = the number in `digits` digits, zero-extended.
template <typename Limb>
void LimbsFromDigits(Limb *out, std::size_t limbs, const Digit *in, std::size_t digits) noexcept;

// out (digits digits) = the number in `limbs` limbs; digits beyond its limbs
// are zero, limbs beyond `digits` are dropped.
template <typename Limb>
void DigitsFromLimbs(Digit *out, std::size_t digits, const Limb *in, std::size_t limbs) noexcept;

// r = a·b·R^−1 mod n. r, a and b are arrays of mod.limbs limbs; nothing
// beyond them is read or written. r may be the same array as a, b or both.
// q is a workspace of mod.limbs limbs; it holds values derived from a and b
// after the call, and its owner wipes it.
template <typename Limb>
void MontMul(Limb *r, const Limb *a, const Limb *b, const MontModulus<Limb> &mod, Limb *q) noexcept;

// r = a·a·R^−1 mod n, with the cross products formed once. Same rules as
// MontMul.
template <typename Limb>
void MontSqr(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept;

// r = a·R^−1 mod n: a value out of Montgomery form. a may be any value of
// mod.limbs limbs, n and its multiples included (they give 0); r is below
// n. Otherwise the same rules as MontMul.
template <typename Limb>
void MontReduce(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept;

}  // namespace vexa::verifier
