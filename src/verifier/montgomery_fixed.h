// Montgomery multiplication and squaring for a limb count fixed at compile
// time, every column loop unrolled into straight-line code: each product is
// one multiply and three additions into the column sum, with no loop
// counters, no bounds and no branches. Used by montgomery.cpp for the
// common key sizes.
//
// Product scanning as in montgomery.cpp: column k sums the operand products
// and the reduction multiples q[i]·m[k − i] of the columns before; column
// k < N then fixes q[k] so that the column's low limb becomes zero, and
// columns N and above give the result. A result limb k − N is stored over
// q[k − N], whose last product was in the column before, so the result
// builds up in the workspace q and no input is overwritten early.
#pragma once

#include <cstddef>
#include <utility>

#include "verifier/limb_carry.h"
#include "verifier/montgomery.h"

namespace vexa::verifier {

// r (n limbs) = t − m when carry ≠ 0 or t ≥ m, else t: brings a value below
// 2m down below m. r may be the same array as t.
template <typename Limb>
void SubtractModulusOnce(Limb *r, const Limb *t, Limb carry, const Limb *m,
                         std::size_t n) noexcept {
  bool subtract = carry != 0;
  if (!subtract) {
    subtract = true;  // t = m
    for (std::size_t i = n; i-- > 0;) {
      if (t[i] != m[i]) {
        subtract = t[i] > m[i];
        break;
      }
    }
  }
  unsigned char borrow = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (subtract) {
      // t − m − borrow, as t + ~m + (1 − borrow).
      borrow =
          static_cast<unsigned char>(1 - AddWithCarry<Limb>(static_cast<unsigned char>(1 - borrow),
                                                            t[i], static_cast<Limb>(~m[i]), &r[i]));
    } else {
      r[i] = t[i];
    }
  }
}

namespace fixed {

// Calls body(std::integral_constant<std::size_t, I>{}) for I from Begin to
// End − 1, in order, as straight-line code.
template <std::size_t Begin, std::size_t End, typename Body>
inline VEXA_ALWAYS_INLINE void Unrolled(Body &&body) {
  if constexpr (Begin < End) {
    [&]<std::size_t... I>(std::index_sequence<I...>) VEXA_ALWAYS_INLINE {
      (body(std::integral_constant<std::size_t, Begin + I>{}), ...);
    }
    (std::make_index_sequence<End - Begin>{});
  }
}

// Adds x[i]·y[k − i] for i from First to End − 1 to the column sum (a2:a1:a0).
template <std::size_t k, std::size_t First, std::size_t End, typename Limb>
inline VEXA_ALWAYS_INLINE void AddProducts(Limb &a0, Limb &a1, Limb &a2, const Limb *x,
                                           const Limb *y) {
  using Wide = typename WideOf<Limb>::type;
  VEXA_UNROLL_FULLY
  for (std::size_t i = First; i < End; ++i) ColumnMulAdd<Limb, Wide>(a0, a1, a2, x[i], y[k - i]);
}

// The column sweep shared by multiplication and squaring. products(k, a0,
// a1, a2) adds the operand products of column k to the column sum.
template <std::size_t N, typename Limb, typename Products>
inline VEXA_ALWAYS_INLINE void Sweep(Limb *r, const MontModulus<Limb> &mod, Limb *q,
                                     Products &&products) {
  using Wide = typename WideOf<Limb>::type;
  const Limb *m = mod.n;
  const Limb n0inv = mod.n0inv;
  Limb a0 = 0;
  Limb a1 = 0;
  Limb a2 = 0;
  Unrolled<0, 2 * N - 1>([&](auto column) VEXA_ALWAYS_INLINE {
    constexpr std::size_t k = column;
    constexpr std::size_t first = k < N ? 0 : k - N + 1;
    constexpr std::size_t known = k < N ? k : N;  // q[k] of a column k < N comes below
    products(column, a0, a1, a2);
    AddProducts<k, first, known>(a0, a1, a2, q, m);
    if constexpr (k < N) {
      q[k] = a0 * n0inv;
      ColumnMulAdd<Limb, Wide>(a0, a1, a2, q[k], m[0]);
    } else {
      q[k - N] = a0;
    }
    a0 = a1;
    a1 = a2;
    a2 = 0;
  });
  q[N - 1] = a0;
  SubtractModulusOnce(r, q, a1, m, N);
}

template <std::size_t N, typename Limb>
void Mul(Limb *r, const Limb *a, const Limb *b, const MontModulus<Limb> &mod, Limb *q) noexcept {
  Sweep<N>(r, mod, q, [a, b](auto column, Limb &a0, Limb &a1, Limb &a2) VEXA_ALWAYS_INLINE {
    constexpr std::size_t k = column;
    constexpr std::size_t first = k < N ? 0 : k - N + 1;
    constexpr std::size_t last = k < N ? k + 1 : N;
    AddProducts<k, first, last>(a0, a1, a2, a, b);
  });
}

template <std::size_t N, typename Limb>
void Sqr(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept {
  Sweep<N>(r, mod, q, [a](auto column, Limb &a0, Limb &a1, Limb &a2) VEXA_ALWAYS_INLINE {
    constexpr std::size_t k = column;
    constexpr std::size_t first = k < N ? 0 : k - N + 1;
    constexpr std::size_t half = (k + 1) / 2;
    // The cross products a[i]·a[k − i], i < k − i, count twice: summed once
    // on their own, doubled, then the square of a[k / 2] for an even column.
    Limb c0 = 0;
    Limb c1 = 0;
    Limb c2 = 0;
    AddProducts<k, first, half>(c0, c1, c2, a, a);
    ColumnAdd(c0, c1, c2, c0, c1, c2);
    if constexpr (k % 2 == 0) AddProducts<k, k / 2, k / 2 + 1>(c0, c1, c2, a, a);
    ColumnAdd(a0, a1, a2, c0, c1, c2);
  });
}

// Reduction alone: the "product" of column k < N is a[k].
template <std::size_t N, typename Limb>
void Reduce(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept {
  Sweep<N>(r, mod, q, [a](auto column, Limb &a0, Limb &a1, Limb &a2) VEXA_ALWAYS_INLINE {
    constexpr std::size_t k = column;
    if constexpr (k < N) ColumnAdd(a0, a1, a2, a[k], Limb{0}, Limb{0});
  });
}

}  // namespace fixed

}  // namespace vexa::verifier
