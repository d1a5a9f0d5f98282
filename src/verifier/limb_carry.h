// Addition with an explicit carry on limbs, and the three-limb column sum of
// the Montgomery product built on it.
//
// On x86-64 the carry of 64-bit limbs goes through the compiler's
// add-with-carry builtin: the compiler then neither reassociates the carries
// of a long column nor materialises each one in a register, and a column
// costs one multiply and three additions per product. Every other limb
// (32-bit limbs everywhere: the 32-bit Windows DLL, the VEXA_PORTABLE_LIMBS
// builds) keeps the column's two lower limbs in one double-width integer,
// whose additions the compiler turns into add-with-carry itself.
//
// The project builds with GCC (Linux, mingw-w64) and Clang (the fuzzers);
// the attributes and pragmas below are theirs.
#pragma once

#include <cstdint>

#include "verifier/digit.h"

#if !defined(__GNUC__)
#error "the verifier's arithmetic needs GCC or Clang"
#endif

#if defined(__x86_64__) && defined(VEXA_WIDE_LIMBS)
#include <x86intrin.h>
#define VEXA_ADD_CARRY_BUILTIN 1
#endif

// Straight-line code is written as nested calls that must all be inlined
// when optimising. An unoptimised build (the debug and sanitizer builds)
// keeps them as calls: forcing them inline there makes one enormous function
// that the sanitizers' instrumentation cannot digest.
#if defined(__OPTIMIZE__)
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
#else
#define VEXA_UNROLL_FULLY _Pragma("GCC unroll 64")
#define VEXA_UNROLL(count) VEXA_PRAGMA(GCC unroll count)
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

// The sum of one column of a product, three limbs wide, modulo 2^(3 × limb
// bits): Low() its low limb; Shift() drops that limb to move on to the next
// column. The representation is the limb type's (above); the operations
// are the same.
template <typename Limb>
class ColumnSum {
  using Wide = typename WideOf<Limb>::type;
  static constexpr unsigned kBits = sizeof(Limb) * 8;

 public:
  // += x·y
  VEXA_ALWAYS_INLINE void MulAdd(Limb x, Limb y) noexcept {
    const Wide product = static_cast<Wide>(x) * y;
    low_ += product;
    high_ += low_ < product ? 1 : 0;
  }
  // += x
  VEXA_ALWAYS_INLINE void Add(Limb x) noexcept {
    low_ += x;
    high_ += low_ < x ? 1 : 0;
  }
  // `other` may be this sum itself.
  VEXA_ALWAYS_INLINE void Add(const ColumnSum &other) noexcept {
    const Wide otherLow = other.low_;
    const Limb otherHigh = other.high_;
    low_ += otherLow;
    high_ += otherHigh + (low_ < otherLow ? 1 : 0);
  }
  VEXA_ALWAYS_INLINE void Double() noexcept { Add(*this); }
  VEXA_ALWAYS_INLINE Limb Low() const noexcept { return static_cast<Limb>(low_); }
  VEXA_ALWAYS_INLINE Limb Middle() const noexcept { return static_cast<Limb>(low_ >> kBits); }
  VEXA_ALWAYS_INLINE void Shift() noexcept {
    low_ = low_ >> kBits | static_cast<Wide>(high_) << kBits;
    high_ = 0;
  }

 private:
  Wide low_ = 0;  // the two lower limbs
  Limb high_ = 0;
};

#if defined(VEXA_ADD_CARRY_BUILTIN)
template <>
class ColumnSum<uint64_t> {
  using Limb = uint64_t;

 public:
  VEXA_ALWAYS_INLINE void MulAdd(Limb x, Limb y) noexcept {
    const Uint128 product = static_cast<Uint128>(x) * y;
    Add(static_cast<Limb>(product), static_cast<Limb>(product >> 64), 0);
  }
  VEXA_ALWAYS_INLINE void Add(Limb x) noexcept { Add(x, 0, 0); }
  VEXA_ALWAYS_INLINE void Add(const ColumnSum &other) noexcept {
    Add(other.a0_, other.a1_, other.a2_);
  }
  VEXA_ALWAYS_INLINE void Double() noexcept { Add(a0_, a1_, a2_); }
  VEXA_ALWAYS_INLINE Limb Low() const noexcept { return a0_; }
  VEXA_ALWAYS_INLINE Limb Middle() const noexcept { return a1_; }
  VEXA_ALWAYS_INLINE void Shift() noexcept {
    a0_ = a1_;
    a1_ = a2_;
    a2_ = 0;
  }

 private:
  // (a2:a1:a0) += (b2:b1:b0)
  VEXA_ALWAYS_INLINE void Add(Limb b0, Limb b1, Limb b2) noexcept {
    unsigned char carry = AddWithCarry<Limb>(0, a0_, b0, &a0_);
    carry = AddWithCarry<Limb>(carry, a1_, b1, &a1_);
    AddWithCarry<Limb>(carry, a2_, b2, &a2_);
  }

  Limb a0_ = 0;
  Limb a1_ = 0;
  Limb a2_ = 0;
};
#endif

}  // namespace vexa::verifier
