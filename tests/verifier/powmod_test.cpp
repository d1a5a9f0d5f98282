// BnPowMod on both of its paths (Montgomery form for odd moduli, in either
// limb width; BnMulMod for even ones) against a right-to-left
// square-and-multiply reference built on BnMulMod.
#include <gtest/gtest.h>

#include "test_numbers.h"
#include "verifier/bignum.h"
#include "verifier/montgomery_powmod.h"

namespace vexa::verifier {
namespace {

using test::NewNumber;
using test::Number;
using test::NumberSource;

// Walks the exponent bits from the least significant up, multiplying the result by the base on
// each set bit and squaring the base after every bit; for c = 5 (binary 101) the result becomes b,
// stays b, then becomes b·b⁴ = b⁵.
Number ReferencePowMod(const Number &b, const Number &c, std::size_t cDigits, const Number &d,
                       std::size_t dDigits) {
  Number result = NewNumber();
  result[0] = 1;
  // Because 1 is returned before any reduction, every path under test must also give 1 for a zero
  // exponent modulo 1.
  if (BnSignificantDigits(c.data(), cDigits) == 0) return result;  // b^0 is 1, unreduced
  Number base = NewNumber();
  // The base is reduced first because callers may pass a base above the modulus.
  BnReduce(base.data(), b.data(), dDigits, d.data(), dDigits);
  // Reducing the starting 1 makes it 0 modulo 1, so any non-zero exponent then gives 0 there.
  BnReduce(result.data(), result.data(), dDigits, d.data(), dDigits);
  for (std::size_t i = 0; i < cDigits; ++i) {
    for (unsigned bit = 0; bit < kDigitBits; ++bit) {
      if ((c[i] >> bit & 1) != 0)
        BnMulMod(result.data(), result.data(), base.data(), d.data(), dDigits);
      BnMulMod(base.data(), base.data(), base.data(), d.data(), dDigits);
    }
  }
  return result;
}

using PowMod = void (*)(Digit *, const Digit *, const Digit *, std::size_t, const Digit *,
                        std::size_t);

// One implementation under test; oddOnly marks the Montgomery ones, which ExpectPowMod skips for
// even moduli.
struct Path {
  const char *name;
  PowMod run;
  bool oddOnly;
};

const Path kPaths[] = {
    {"BnPowMod", &BnPowMod, false},
    {"Montgomery32", &MontgomeryPowModWith<uint32_t>, true},
#if defined(VEXA_WIDE_LIMBS)
    {"Montgomery64", &MontgomeryPowModWith<uint64_t>, true},
#endif
};

// Fills the output before each run so that a write past dDigits digits shows up as a changed
// digit.
constexpr Digit kPoison = 0xA5A5A5A5;

void ExpectPowMod(const Number &b, const Number &c, std::size_t cDigits, const Number &d,
                  std::size_t dDigits, const char *what) {
  const Number expected = ReferencePowMod(b, c, cDigits, d, dDigits);
  for (const Path &path : kPaths) {
    if (path.oddOnly && (d[0] & 1) == 0) continue;
    // Only the first dDigits digits are compared, and a[dDigits] must still hold the poison
    // afterwards.
    Number a(kBnDividendDigits, kPoison);
    path.run(a.data(), b.data(), c.data(), cDigits, d.data(), dDigits);
    EXPECT_EQ(Number(a.begin(), a.begin() + dDigits),
              Number(expected.begin(), expected.begin() + dDigits))
        << path.name << ", " << what;
    EXPECT_EQ(a[dDigits], kPoison) << path.name << " wrote past the modulus digits, " << what;
  }
}

TEST(BnPowModTest, ZeroExponentGivesOne) {
  NumberSource source(10);
  // Both parities run, so BnPowMod takes its Montgomery path and its even-modulus path.
  for (bool odd : {true, false}) {
    Number d = source.Digits(32);
    d[0] = odd ? d[0] | 1 : d[0] & ~1u;
    const Number b = source.Digits(32);
    const Number zero = NewNumber();
    // Zero, one and five zero-valued digits must all count as a zero exponent.
    for (std::size_t cDigits : {0u, 1u, 5u}) ExpectPowMod(b, zero, cDigits, d, 32, "zero exponent");
  }
  // Also modulo 1, where the exponent zero still gives 1 and any other 0.
  const Number one = [] {
    Number n = NewNumber();
    n[0] = 1;
    return n;
  }();
  const Number b = source.Digits(3);
  ExpectPowMod(b, NewNumber(), 1, one, 1, "0 modulo 1");
  ExpectPowMod(b, one, 1, one, 1, "1 modulo 1");
}

TEST(BnPowModTest, SmallPublicExponentsOnA1024BitModulus) {
  NumberSource source(11);
  for (bool odd : {true, false}) {
    Number d = source.Digits(32);
    // Setting the top bit makes d a full 1024-bit number; clearing the base's top bit below keeps
    // b < 2¹⁰²³ ≤ d.
    d[31] |= 0x80000000;
    d[0] = odd ? d[0] | 1 : d[0] & ~1u;
    Number b = source.Digits(32);
    b[31] &= 0x7FFFFFFF;
    Number c = NewNumber();
    c[0] = 65537;  // seven zero pairs skipped, nine windows
    ExpectPowMod(b, c, 1, d, 32, "65537");
    c[0] = 3;  // fifteen zero pairs skipped, one window of 3
    ExpectPowMod(b, c, 1, d, 32, "3");
    c[0] = 2;  // a top window with one zero bit
    ExpectPowMod(b, c, 1, d, 32, "2");
  }
}

TEST(BnPowModTest, AllPathsAgreeOnRandomOperands) {
  NumberSource source(12);
  for (int round = 0; round < 40; ++round) {
    // dDigits ranges from 1 to kBnDigits, and only even rounds force an odd modulus.
    const std::size_t dDigits = 1 + source.Below(kBnDigits);
    Number d = source.Digits(dDigits);
    if (round % 2 == 0) d[0] |= 1;
    // The base is read over dDigits digits and may exceed the modulus.
    const Number b = source.Digits(1 + source.Below(static_cast<uint32_t>(dDigits)));
    // Every fifth round draws up to 8 exponent digits; the others draw 1 or 2.
    const std::size_t cDigits = 1 + source.Below(round % 5 == 0 ? 8 : 2);
    const Number c = source.Digits(cDigits);
    ExpectPowMod(b, c, cDigits, d, dDigits,
                 (testing::Message() << "round " << round << ", " << dDigits << " digits")
                     .GetString()
                     .c_str());
  }
}

TEST(BnPowModTest, ModulusWithLeadingZeroDigitsAndTinyModuli) {
  NumberSource source(13);
  // NewNumber zero-fills, so d read over 12 digits has three leading zero digits.
  Number d = source.Digits(9);
  d[0] |= 1;
  const Number b = source.Digits(12);
  Number c = NewNumber();
  c[0] = 0x10001;
  // The two-digit exponent is 5·2³² + 65537.
  c[1] = 0x5;
  ExpectPowMod(b, c, 2, d, 12, "9 significant of 12 digits");
  // Moduli 1, 3 and 0xFFFFFFFF are odd and also run the Montgomery paths; 2 runs only BnPowMod.
  for (Digit small : {1u, 2u, 3u, 0xFFFFFFFFu}) {
    Number tiny = NewNumber();
    tiny[0] = small;
    ExpectPowMod(b, c, 2, tiny, 1, "one-digit modulus");
  }
}

TEST(BnPowModTest, ModulusOfTheFullCapacity) {
  // A modulus of kBnDigits significant digits fills every limb of the
  // Montgomery temporaries.
  NumberSource source(15);
  for (bool odd : {true, false}) {
    Number d = source.Digits(kBnDigits);
    d[0] = odd ? d[0] | 1 : d[0] & ~1u;
    const Number b = source.Digits(kBnDigits);
    Number c = NewNumber();
    c[0] = 65537;
    ExpectPowMod(b, c, 1, d, kBnDigits, "65537, full capacity");
    c = source.Digits(2);
    ExpectPowMod(b, c, 2, d, kBnDigits, "two-digit exponent, full capacity");
  }
}

// Each call aliases the output with one input, and must still equal the unaliased result.
TEST(BnPowModTest, OutputMayBeTheBaseTheExponentOrTheModulus) {
  NumberSource source(14);
  for (bool odd : {true, false}) {
    Number d = source.Digits(16);
    d[0] = odd ? d[0] | 1 : d[0] & ~1u;
    const Number b = source.Digits(16);
    const Number c = source.Digits(2);
    Number expected = NewNumber();
    BnPowMod(expected.data(), b.data(), c.data(), 2, d.data(), 16);
    Number overB(b);
    BnPowMod(overB.data(), overB.data(), c.data(), 2, d.data(), 16);
    EXPECT_EQ(overB, expected) << "odd " << odd;
    Number overC = c;
    BnPowMod(overC.data(), b.data(), overC.data(), 2, d.data(), 16);
    // Only the first 16 digits, the modulus length, are compared here.
    EXPECT_EQ(BnCompare(overC.data(), expected.data(), 16), 0) << "odd " << odd;
    Number overD(d);
    BnPowMod(overD.data(), b.data(), c.data(), 2, overD.data(), 16);
    EXPECT_EQ(overD, expected) << "odd " << odd;
  }
}

}  // namespace
}  // namespace vexa::verifier
