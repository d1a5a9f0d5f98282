// Single-digit arithmetic of the verifier's multi-precision numbers. A digit
// is an unsigned 32-bit word; products and quotients go through a 64-bit
// intermediate, which gives exactly the two-digit product and the floor
// quotient.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vexa::verifier {

using Digit = uint32_t;
inline constexpr unsigned kDigitBits = 32;

// VEXA_WIDE_LIMBS: the arithmetic works in 64-bit limbs where the compiler
// offers their double-width types, else in 32-bit digits. Every choice
// between the two paths tests this one macro. A build with
// VEXA_PORTABLE_LIMBS takes the 32-bit path everywhere, as the 32-bit
// Windows DLL does, so that the tests run that path natively as well.
#if defined(__SIZEOF_INT128__) && !defined(VEXA_PORTABLE_LIMBS)
#define VEXA_WIDE_LIMBS 1
__extension__ typedef unsigned __int128 Uint128;
#endif

// A limb is a machine word of the multi-precision loops: a Digit, or two of
// them where VEXA_WIDE_LIMBS holds. WideOf<Limb>::type holds the product of
// two limbs.
template <typename Limb>
struct WideOf;
template <>
struct WideOf<uint32_t> {
  using type = uint64_t;
};
#if defined(VEXA_WIDE_LIMBS)
template <>
struct WideOf<uint64_t> {
  using type = Uint128;
};
using MachineLimb = uint64_t;
#else
using MachineLimb = uint32_t;
#endif

template <typename Limb>
inline constexpr std::size_t kDigitsPerLimb = sizeof(Limb) / sizeof(Digit);

// a = b × c; a[0] the low digit, a[1] the high digit.
inline void DigitProduct(Digit a[2], Digit b, Digit c) noexcept {
  const uint64_t product = static_cast<uint64_t>(b) * c;
  a[0] = static_cast<Digit>(product);
  a[1] = static_cast<Digit>(product >> kDigitBits);
}

// q = floor((b[1] × 2^32 + b[0]) / c). Requires b[1] < c, so that the quotient
// fits one digit (c is then non-zero).
inline void DigitQuotient(Digit *q, const Digit b[2], Digit c) noexcept {
  const uint64_t dividend = static_cast<uint64_t>(b[1]) << kDigitBits | b[0];
  *q = static_cast<Digit>(dividend / c);
}

// Number of bits up to and including the highest set bit: 0 to 32.
inline unsigned DigitBitLength(Digit digit) noexcept {
  return static_cast<unsigned>(std::bit_width(digit));
}

}  // namespace vexa::verifier
