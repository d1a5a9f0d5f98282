// Montgomery multiplication, squaring and reduction by product scanning: each
// column of the double-width product and of its reduction is summed in a
// three-limb ColumnSum, so a limb of the result is stored once.
//
// The sweep is written once, for any limb type and for a limb count given
// either at compile time (Fixed<N>: every loop unrolled into straight-line
// code, with no loop counters, no bounds and no branches) or at run time
// (std::size_t: the same loops, as loops). LimbCount below says which runs.
#include "verifier/montgomery.h"

#include <type_traits>
#include <utility>

#include "verifier/limb_carry.h"

namespace vexa::verifier {

namespace {

template <std::size_t N>
using Fixed = std::integral_constant<std::size_t, N>;

template <typename Count>
inline constexpr bool kIsFixed = false;
template <std::size_t N>
inline constexpr bool kIsFixed<Fixed<N>> = true;

// body(i) for i from begin to end − 1. With a fixed count the bounds are
// constants once the column is, and the loop is unrolled completely.
template <typename Count, typename Body>
inline VEXA_ALWAYS_INLINE void ForRange(std::size_t begin, std::size_t end, Body &&body) {
  if constexpr (kIsFixed<Count>) {
    VEXA_UNROLL_FULLY
    for (std::size_t i = begin; i < end; ++i) body(i);
  } else {
    for (std::size_t i = begin; i < end; ++i) body(i);
  }
}

// column(k) for k from Begin to End − 1, in order, as straight-line code with
// a constant k.
template <std::size_t Begin, std::size_t End, typename Body>
inline VEXA_ALWAYS_INLINE void Unrolled(Body &&body) {
  if constexpr (Begin < End) {
    [&]<std::size_t... I>(std::index_sequence<I...>) VEXA_ALWAYS_INLINE { (body(Begin + I), ...); }
    (std::make_index_sequence<End - Begin>{});
  }
}

// low(k) for the columns k < n, then high(k) for the columns n ≤ k < 2n − 1.
template <typename Count, typename Low, typename High>
inline VEXA_ALWAYS_INLINE void ForColumns(Count n, Low &&low, High &&high) {
  if constexpr (kIsFixed<Count>) {
    Unrolled<0, Count::value>(low);
    Unrolled<Count::value, 2 * Count::value - 1>(high);
  } else {
    for (std::size_t k = 0; k < n; ++k) low(k);
    for (std::size_t k = n; k + 1 < 2 * n; ++k) high(k);
  }
}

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

// The column sweep shared by multiplication, squaring and reduction.
// products(sum, k, first, end, low) adds to the column sum of column k the
// operand products and the reduction multiples q[i]·m[k − i] for i in
// [first, end), the ones already known; `low` is std::true_type for the
// columns k < n, so that a term of the low columns alone (a[k]·b[0], or
// a[k] itself) is chosen at compile time and no limb at or above n is read.
// Column k < n then fixes q[k] so that the column's low limb becomes zero;
// columns n and above give the result. A result limb k − n is stored over
// q[k − n], whose last product was in the column before, so the result
// builds up in the workspace q and no input is overwritten early.
template <typename Limb, typename Count, typename Products>
inline VEXA_ALWAYS_INLINE void Sweep(Limb *r, const MontModulus<Limb> &mod, Count n, Limb *q,
                                     Products &&products) {
  const Limb *m = mod.n;
  const Limb n0inv = mod.n0inv;
  ColumnSum<Limb> sum;
  ForColumns(
      n,
      [&](std::size_t k) VEXA_ALWAYS_INLINE {
        products(sum, k, std::size_t{0}, k, std::true_type{});
        q[k] = sum.Low() * n0inv;
        sum.MulAdd(q[k], m[0]);
        sum.Shift();
      },
      [&](std::size_t k) VEXA_ALWAYS_INLINE {
        products(sum, k, k - n + 1, static_cast<std::size_t>(n), std::false_type{});
        q[k - n] = sum.Low();
        sum.Shift();
      });
  q[n - 1] = sum.Low();
  SubtractModulusOnce(r, q, sum.Middle(), m, n);
}

template <typename Limb, typename Count>
void MulSweep(Limb *r, const Limb *a, const Limb *b, const MontModulus<Limb> &mod, Count n,
              Limb *q) noexcept {
  const Limb *m = mod.n;
  Sweep(r, mod, n, q,
        [&](ColumnSum<Limb> &sum, std::size_t k, std::size_t first, std::size_t end, auto low)
            VEXA_ALWAYS_INLINE {
              // Operand and reduction products side by side; a low column
              // has one operand product more.
              ForRange<Count>(first, end, [&](std::size_t i) VEXA_ALWAYS_INLINE {
                sum.MulAdd(a[i], b[k - i]);
                sum.MulAdd(q[i], m[k - i]);
              });
              if constexpr (decltype(low)::value) sum.MulAdd(a[k], b[0]);  // i = k
            });
}

template <typename Limb, typename Count>
void SqrSweep(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Count n, Limb *q) noexcept {
  const Limb *m = mod.n;
  Sweep(r, mod, n, q,
        [&](ColumnSum<Limb> &sum, std::size_t k, std::size_t first, std::size_t end,
            auto) VEXA_ALWAYS_INLINE {
          // The cross products a[i]·a[k − i], i < k − i, count twice:
          // summed once on their own, doubled, then the square of a[k / 2]
          // for an even column, and added to the column sum; then the
          // reduction run [first, end), about twice as long as the cross
          // run [first, half). Where the loops run as loops, the two halves
          // of the reduction run are summed side by side, beside the cross
          // products, so that a loop step makes three products. Unrolled
          // there is no loop step to save, and the runs one after the
          // other (both = 0, the reduction run whole) measured faster.
          constexpr bool kPaired = !kIsFixed<Count>;
          const std::size_t half = (k + 1) / 2;
          const std::size_t crossCount = half - first;
          const std::size_t secondCount = end - half;
          const std::size_t both =
              kPaired ? (crossCount < secondCount ? crossCount : secondCount) : 0;
          ColumnSum<Limb> cross;
          ColumnSum<Limb> second;
          ColumnSum<Limb> &rest = kPaired ? second : sum;
          ForRange<Count>(0, both, [&](std::size_t j) VEXA_ALWAYS_INLINE {
            const std::size_t i = first + j;
            cross.MulAdd(a[i], a[k - i]);
            sum.MulAdd(q[i], m[k - i]);
            second.MulAdd(q[half + j], m[k - half - j]);
          });
          ForRange<Count>(first + both, half, [&](std::size_t i) VEXA_ALWAYS_INLINE {
            cross.MulAdd(a[i], a[k - i]);
            if constexpr (kPaired) sum.MulAdd(q[i], m[k - i]);
          });
          cross.Double();
          if (k % 2 == 0) cross.MulAdd(a[k / 2], a[k / 2]);
          sum.Add(cross);
          ForRange<Count>(kPaired ? half + both : first, end,
                          [&](std::size_t i) VEXA_ALWAYS_INLINE { rest.MulAdd(q[i], m[k - i]); });
          if constexpr (kPaired) sum.Add(second);
        });
}

// Reduction alone: the "product" of column k < n is a[k].
template <typename Limb, typename Count>
void ReduceSweep(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Count n, Limb *q) noexcept {
  const Limb *m = mod.n;
  Sweep(r, mod, n, q,
        [&](ColumnSum<Limb> &sum, std::size_t k, std::size_t first, std::size_t end, auto low)
            VEXA_ALWAYS_INLINE {
              ForRange<Count>(first, end, [&](std::size_t i) VEXA_ALWAYS_INLINE {
                sum.MulAdd(q[i], m[k - i]);
              });
              if constexpr (decltype(low)::value) sum.Add(a[k]);
            });
}

// Runs sweep(count) with the limb count of mod: Fixed<N> for the moduli of
// 1024 and 2048 bits in 64-bit limbs, whose straight-line code fits the
// sixteen registers of x86-64 and the instruction cache; the run-time count
// for every other size and for 32-bit limbs, where straight-line code would
// be four times as long and the 32-bit x86's eight registers gain little
// from it.
template <typename Limb, typename Sweeper>
inline VEXA_ALWAYS_INLINE void LimbCount(std::size_t limbs, Sweeper &&sweep) {
  if constexpr (sizeof(Limb) == 8) {
    if (limbs == 1024 / 64) return sweep(Fixed<1024 / 64>{});
    if (limbs == 2048 / 64) return sweep(Fixed<2048 / 64>{});
  }
  sweep(limbs);
}

}  // namespace

template <typename Limb>
void MontSetup(MontModulus<Limb> *mod, const Digit *d, std::size_t dd) noexcept {
  constexpr std::size_t per = MontModulus<Limb>::kDigitsPerLimb;
  mod->limbs = (dd + per - 1) / per;
  LimbsFromDigits(mod->n, mod->limbs, d, dd);
  // Newton's iteration doubles the correct low bits of the inverse; an odd
  // x is its own inverse modulo 8.
  const Limb n0 = mod->n[0];
  Limb inverse = n0;
  for (unsigned bits = 3; bits < sizeof(Limb) * 8; bits *= 2) {
    inverse *= static_cast<Limb>(2 - n0 * inverse);
  }
  mod->n0inv = static_cast<Limb>(0 - inverse);
}

template <typename Limb>
void LimbsFromDigits(Limb *out, std::size_t limbs, const Digit *in, std::size_t digits) noexcept {
  constexpr std::size_t per = MontModulus<Limb>::kDigitsPerLimb;
  for (std::size_t i = 0; i < limbs; ++i) {
    Limb value = 0;
    for (std::size_t j = 0; j < per; ++j) {
      const std::size_t index = i * per + j;
      if (index < digits) value |= static_cast<Limb>(in[index]) << (j * kDigitBits);
    }
    out[i] = value;
  }
}

template <typename Limb>
void DigitsFromLimbs(Digit *out, std::size_t digits, const Limb *in, std::size_t limbs) noexcept {
  constexpr std::size_t per = MontModulus<Limb>::kDigitsPerLimb;
  for (std::size_t index = 0; index < digits; ++index) {
    const std::size_t limb = index / per;
    out[index] = limb < limbs ? static_cast<Digit>(in[limb] >> (index % per * kDigitBits)) : 0;
  }
}

template <typename Limb>
void MontMul(Limb *r, const Limb *a, const Limb *b, const MontModulus<Limb> &mod,
             Limb *q) noexcept {
  LimbCount<Limb>(mod.limbs, [&](auto n) { MulSweep(r, a, b, mod, n, q); });
}

template <typename Limb>
void MontSqr(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept {
  LimbCount<Limb>(mod.limbs, [&](auto n) { SqrSweep(r, a, mod, n, q); });
}

template <typename Limb>
void MontReduce(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept {
  LimbCount<Limb>(mod.limbs, [&](auto n) { ReduceSweep(r, a, mod, n, q); });
}

#define VEXA_MONTGOMERY_INSTANCES(Limb)                                                          \
  template void MontSetup<Limb>(MontModulus<Limb> *, const Digit *, std::size_t) noexcept;       \
  template void LimbsFromDigits<Limb>(Limb *, std::size_t, const Digit *, std::size_t) noexcept; \
  template void DigitsFromLimbs<Limb>(Digit *, std::size_t, const Limb *, std::size_t) noexcept; \
  template void MontMul<Limb>(Limb *, const Limb *, const Limb *, const MontModulus<Limb> &,     \
                              Limb *) noexcept;                                                  \
  template void MontSqr<Limb>(Limb *, const Limb *, const MontModulus<Limb> &, Limb *) noexcept; \
  template void MontReduce<Limb>(Limb *, const Limb *, const MontModulus<Limb> &, Limb *) noexcept;

VEXA_MONTGOMERY_INSTANCES(uint32_t)
#if defined(VEXA_WIDE_LIMBS)
VEXA_MONTGOMERY_INSTANCES(uint64_t)
#endif
#undef VEXA_MONTGOMERY_INSTANCES

}  // namespace vexa::verifier
