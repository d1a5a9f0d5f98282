// Montgomery multiplication and squaring by product scanning: each column of
// the double-width product and its reduction is summed in a three-limb
// accumulator, so a limb of the result is stored once. In 64-bit limbs the
// common key sizes, 1024 and 2048 bits, run the straight-line copies of
// montgomery_fixed.h; every other size, and every size in 32-bit limbs, runs
// the column loops below.
#include "verifier/montgomery.h"

#include <type_traits>

#include "verifier/montgomery_fixed.h"

namespace vexa::verifier {

namespace {

template <typename Limb>
struct Accumulator {
  using Wide = typename WideOf<Limb>::type;
  static constexpr unsigned kBits = sizeof(Limb) * 8;

  Wide low = 0;  // the two lower limbs
  Limb high = 0;

  void MulAdd(Limb x, Limb y) {
    const Wide product = static_cast<Wide>(x) * y;
    low += product;
    high += low < product ? 1 : 0;
  }
  void Add(const Accumulator &other) {
    low += other.low;
    high += other.high + (low < other.low ? 1 : 0);
  }
  Limb Low() const { return static_cast<Limb>(low); }
  // Moves to the next column: drops the low limb.
  void Shift() {
    low = low >> kBits | static_cast<Wide>(high) << kBits;
    high = 0;
  }
};

// Column by column: column(acc, k, first, end, low) adds the products of
// column k, those of the operands and the reduction multiples q[i]·m[k − i]
// for i in [first, end) (q[k] of a column k < n is not known yet and comes
// here). `low` is std::true_type for the columns k < n, std::false_type
// for the others, so that a term of the low columns alone (a[k]·b[0], or
// a[k] itself) is chosen at compile time and no limb at or above n is read.
// Column k < n then fixes q[k] so that the column's low limb becomes zero;
// columns n and above give r.
template <typename Limb, typename Column>
void ProductScan(Limb *r, const MontModulus<Limb> &mod, Limb *q, Column &&column) {
  const std::size_t n = mod.limbs;
  const Limb *m = mod.n;
  Accumulator<Limb> acc;
  for (std::size_t k = 0; k < n; ++k) {
    column(acc, k, 0, k, std::true_type{});
    q[k] = acc.Low() * mod.n0inv;
    acc.MulAdd(q[k], m[0]);
    acc.Shift();
  }
  for (std::size_t k = n; k + 1 < 2 * n; ++k) {
    column(acc, k, k - n + 1, n, std::false_type{});
    r[k - n] = acc.Low();
    acc.Shift();
  }
  r[n - 1] = acc.Low();
  acc.Shift();
  SubtractModulusOnce(r, r, acc.Low(), m, n);
}

template <typename Limb>
void MulColumns(Limb *r, const Limb *a, const Limb *b, const MontModulus<Limb> &mod, Limb *q) {
  const Limb *m = mod.n;
  ProductScan(r, mod, q,
              [a, b, q, m](Accumulator<Limb> &acc, std::size_t k, std::size_t first,
                           std::size_t end, auto low) {
                // Operand and reduction products side by side, in two sums.
                Accumulator<Limb> reduction;
                for (std::size_t i = first; i < end; ++i) {
                  acc.MulAdd(a[i], b[k - i]);
                  reduction.MulAdd(q[i], m[k - i]);
                }
                if constexpr (decltype(low)::value) acc.MulAdd(a[k], b[0]);  // i = k
                acc.Add(reduction);
              });
}

template <typename Limb>
void SqrColumns(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) {
  const Limb *m = mod.n;
  ProductScan(
      r, mod, q,
      [a, q, m](Accumulator<Limb> &acc, std::size_t k, std::size_t first, std::size_t end, auto) {
        // Each cross product a[i]·a[k − i], i < k − i, counts twice. The
        // reduction run [first, end) is about twice as long as the cross run
        // [first, half): it is summed in two halves, alongside the cross
        // products.
        const std::size_t half = (k + 1) / 2;
        const std::size_t crossCount = half - first;
        const std::size_t secondCount = end - half;
        const std::size_t both = crossCount < secondCount ? crossCount : secondCount;
        Accumulator<Limb> cross;
        Accumulator<Limb> reduction;
        for (std::size_t j = 0; j < both; ++j) {
          const std::size_t i = first + j;
          cross.MulAdd(a[i], a[k - i]);
          acc.MulAdd(q[i], m[k - i]);
          reduction.MulAdd(q[half + j], m[k - half - j]);
        }
        for (std::size_t i = first + both; i < half; ++i) {
          cross.MulAdd(a[i], a[k - i]);
          acc.MulAdd(q[i], m[k - i]);
        }
        for (std::size_t i = half + both; i < end; ++i) reduction.MulAdd(q[i], m[k - i]);
        acc.Add(reduction);
        acc.Add(cross);
        acc.Add(cross);
        if (k % 2 == 0) acc.MulAdd(a[k / 2], a[k / 2]);
      });
}

// Reduction alone: the "product" is a itself, added in its own column.
template <typename Limb>
void ReduceColumns(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) {
  const Limb *m = mod.n;
  ProductScan(r, mod, q,
              [a, q, m](Accumulator<Limb> &acc, std::size_t k, std::size_t first, std::size_t end,
                        auto low) {
                for (std::size_t i = first; i < end; ++i) acc.MulAdd(q[i], m[k - i]);
                if constexpr (decltype(low)::value) acc.MulAdd(a[k], 1);
              });
}

// Runs fixedSize(std::integral_constant<std::size_t, N>{}) when the limb
// count N has a straight-line copy, otherwise anySize().
template <typename Limb, typename FixedSize, typename AnySize>
void BySize(std::size_t limbs, FixedSize &&fixedSize, AnySize &&anySize) {
  if constexpr (sizeof(Limb) == 8) {
    if (limbs == 1024 / 64) return fixedSize(std::integral_constant<std::size_t, 1024 / 64>{});
    if (limbs == 2048 / 64) return fixedSize(std::integral_constant<std::size_t, 2048 / 64>{});
  }
  anySize();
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
  BySize<Limb>(
      mod.limbs, [&](auto n) { fixed::Mul<decltype(n)::value>(r, a, b, mod, q); },
      [&] { MulColumns(r, a, b, mod, q); });
}

template <typename Limb>
void MontSqr(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept {
  BySize<Limb>(
      mod.limbs, [&](auto n) { fixed::Sqr<decltype(n)::value>(r, a, mod, q); },
      [&] { SqrColumns(r, a, mod, q); });
}

template <typename Limb>
void MontReduce(Limb *r, const Limb *a, const MontModulus<Limb> &mod, Limb *q) noexcept {
  BySize<Limb>(
      mod.limbs, [&](auto n) { fixed::Reduce<decltype(n)::value>(r, a, mod, q); },
      [&] { ReduceColumns(r, a, mod, q); });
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
