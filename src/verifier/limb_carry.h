// Addition with an explicit carry on machine-word limbs, and the three-limb
// column sum built on it, for straight-line (fully unrolled) arithmetic.
//
// On x86-64 the carry of 64-bit limbs goes through the compiler's
// add-with-carry builtin: the compiler then neither reassociates the carries
// of a long column nor materialises each one in a register, and a column
// costs one multiply and three additions per product. Everywhere else, and
// for 32-bit limbs (which the final subtraction of every platform's 32-bit
// Montgomery path runs in the tests), the portable form computes the same
// sums with comparisons.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#include <x86intrin.h>
#define VEXA_ADD_CARRY_BUILTIN 1
#endif

// Straight-line code is written as nested calls that must all be inlined
// when optimising. An unoptimised build (the debug and sanitizer builds)
// keeps them as calls: forcing them inline there makes one enormous function
// that the sanitizers' instrumentation cannot digest.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__OPTIMIZE__)
#define VEXA_ALWAYS_INLINE __attribute__((always_inline))
#else
#define VEXA_ALWAYS_INLINE
#endif

// A loop with a trip count known at compile time, unrolled completely; a
// loop unrolled `count` times.
#define VEXA_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VEXA_UNROLL_FULLY _Pragma("unroll")
#define VEXA_UNROLL(count) VEXA_PRAGMA(unroll count)
#elif defined(__GNUC__)
#define VEXA_UNROLL_FULLY _Pragma("GCC unroll 64")
#define VEXA_UNROLL(count) VEXA_PRAGMA(GCC unroll count)
#else
#define VEXA_UNROLL_FULLY
#define VEXA_UNROLL(count)
#endif

namespace vexa::verifier {

// *sum = x + y + carry (carry 0 or 1); returns the carry out, 0 or 1.
template <typename Limb>
inline VEXA_ALWAYS_INLINE unsigned char AddWithCarry(unsigned char carry, Limb x, Limb y,
                                                     Limb *sum) noexcept {
  const Limb partial = x + y;
  const Limb total = partial + carry;
  *sum = total;
  return static_cast<unsigned char>((partial < x) | (total < partial));
}

#if defined(VEXA_ADD_CARRY_BUILTIN)
template <>
inline VEXA_ALWAYS_INLINE unsigned char AddWithCarry<uint64_t>(unsigned char carry, uint64_t x,
                                                               uint64_t y, uint64_t *sum) noexcept {
  unsigned long long out;
  carry = _addcarry_u64(carry, x, y, &out);
  *sum = out;
  return carry;
}
#endif

// (a2:a1:a0) += (b2:b1:b0), modulo the three limbs.
template <typename Limb>
inline VEXA_ALWAYS_INLINE void ColumnAdd(Limb &a0, Limb &a1, Limb &a2, Limb b0, Limb b1,
                                         Limb b2) noexcept {
  unsigned char carry = AddWithCarry<Limb>(0, a0, b0, &a0);
  carry = AddWithCarry<Limb>(carry, a1, b1, &a1);
  AddWithCarry<Limb>(carry, a2, b2, &a2);
}

// (a2:a1:a0) += x·y. Wide is the double-width type of Limb.
template <typename Limb, typename Wide>
inline VEXA_ALWAYS_INLINE void ColumnMulAdd(Limb &a0, Limb &a1, Limb &a2, Limb x, Limb y) noexcept {
  const Wide product = static_cast<Wide>(x) * y;
  ColumnAdd(a0, a1, a2, static_cast<Limb>(product),
            static_cast<Limb>(product >> (sizeof(Limb) * 8)), Limb{0});
}

}  // namespace vexa::verifier
