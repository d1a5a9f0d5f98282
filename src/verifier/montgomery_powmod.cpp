#include "verifier/montgomery_powmod.h"

#include "verifier/exponent_window.h"
#include "verifier/montgomery.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

namespace {

// p (dd digits) = b·R mod d, R = 2^(32·rDigits), by shifting b up and
// reducing, at most dd digits at a time so that each dividend stays within
// BnReduce's limit.
void ToMontgomeryForm(Digit *p, const Digit *b, std::size_t bDigits, const Digit *d, std::size_t dd,
                      std::size_t rDigits) noexcept {
  Scratch<Digit, kBnProductDigits, ScratchSite::kMontgomeryShifted> shifted;
  if (BnSignificantDigits(b, bDigits) <= dd && BnCompare(b, d, dd) < 0) {
    BnCopy(p, b, dd);  // already below the modulus, as an RSA input is
  } else {
    BnReduce(p, b, bDigits, d, dd);
  }
  for (std::size_t done = 0; done < rDigits;) {
    const std::size_t step = rDigits - done < dd ? rDigits - done : dd;
    BnClear(shifted, step);
    BnCopy(shifted + step, p, dd);
    BnReduce(p, shifted, dd + step, d, dd);
    done += step;
  }
}

}  // namespace

template <typename Limb>
void MontgomeryPowModWith(Digit *a, const Digit *b, const Digit *c, std::size_t cDigits,
                          const Digit *d, std::size_t dDigits) noexcept {
  const std::size_t k = BnSignificantDigits(c, cDigits);
  if (k == 0) {
    BnClear(a, dDigits);
    a[0] = 1;
    return;
  }
  using Modulus = MontModulus<Limb>;
  constexpr std::size_t kLimbs = Modulus::kMaxLimbs;
  Scratch<Modulus, 1, ScratchSite::kMontgomeryModulus> mod;
  Scratch<Digit, kBnDigits, ScratchSite::kMontgomeryBase> base;
  // powers + (s − 1) × kLimbs is b^s·R mod d for s = 1, 2, 3.
  Scratch<Limb, 3 * kLimbs, ScratchSite::kMontgomeryPowers> powers;
  Scratch<Limb, kLimbs, ScratchSite::kMontgomeryResult> t;
  Scratch<Limb, kLimbs, ScratchSite::kMontgomeryQuotient> q;

  const std::size_t dd = BnSignificantDigits(d, dDigits);
  MontSetup(mod.get(), d, dd);
  const Modulus &m = *mod.get();
  const std::size_t n = m.limbs;
  ToMontgomeryForm(base, b, dDigits, d, dd, n * Modulus::kDigitsPerLimb);
  LimbsFromDigits(powers.get(), n, base.get(), dd);
  // b² and b³ are made when a window first needs them: exponents such as
  // 3 and 65537 need only one of them or none.
  Digit built = 1;
  const auto tableEntry = [&](Digit window) -> const Limb * {
    for (; built < window; ++built) {
      Limb *next = powers + built * kLimbs;
      if (built == 1) {
        MontSqr(next, powers.get(), m, q.get());
      } else {
        MontMul(next, next - kLimbs, powers.get(), m, q.get());
      }
    }
    return powers + (window - 1) * kLimbs;
  };

  bool tIsOne = true;
  WalkExponentWindows(
      c, k,
      [&] {
        if (!tIsOne) MontSqr(t.get(), t.get(), m, q.get());
      },
      [&](Digit window) {
        const Limb *power = tableEntry(window);
        if (tIsOne) {
          for (std::size_t i = 0; i < n; ++i) t[i] = power[i];
          tIsOne = false;
        } else {
          MontMul(t.get(), t.get(), power, m, q.get());
        }
      });

  MontReduce(t.get(), t.get(), m, q.get());  // out of Montgomery form
  DigitsFromLimbs(a, dDigits, t.get(), n);
}

template void MontgomeryPowModWith<uint32_t>(Digit *, const Digit *, const Digit *, std::size_t,
                                             const Digit *, std::size_t) noexcept;
#if defined(VEXA_WIDE_LIMBS)
template void MontgomeryPowModWith<uint64_t>(Digit *, const Digit *, const Digit *, std::size_t,
                                             const Digit *, std::size_t) noexcept;
#endif

void MontgomeryPowMod(Digit *a, const Digit *b, const Digit *c, std::size_t cDigits, const Digit *d,
                      std::size_t dDigits) noexcept {
  MontgomeryPowModWith<MontLimb>(a, b, c, cDigits, d, dDigits);
}

}  // namespace vexa::verifier
