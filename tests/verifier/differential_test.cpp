// A table of random cases checked against OpenSSL's BIGNUM: BnPowMod on both
// of its paths, BnDivMod and BnMulMod.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "openssl_numbers.h"
#include "test_numbers.h"
#include "verifier/bignum.h"
#include "verifier/montgomery_powmod.h"

namespace vexa::verifier {
namespace {

using test::Bn;
using test::ExponentKind;
using test::FromBn;
using test::NewNumber;
using test::Number;
using test::NumberSource;
using test::ToBn;

// Converts only the first `digits` digits of a full-width Number.
Bn ToBn(const Number &a, std::size_t digits) { return ToBn(a.data(), digits); }

// The bytes are read into a Number of the full kBnDigits width.
Number ToNumber(const std::vector<uint8_t> &bytes) {
  Number a = NewNumber();
  BnFromBytes(a.data(), kBnDigits, bytes.data(), bytes.size());
  return a;
}

// One BN_CTX serves every BIGNUM call of a test.
class OpenSslDifferential : public ::testing::Test {
 protected:
  test::BnCtx ctx_{BN_CTX_new()};
};

// BnPowMod against BN_mod_exp for 512-, 1024- and 2048-bit moduli, odd
// (Montgomery form, also in 32-bit limbs) and even (BnMulMod), with bases
// below and above the modulus.
TEST_F(OpenSslDifferential, PowMod) {
  NumberSource source(70);
  // 64, 128 and 256 bytes are 512-, 1024- and 2048-bit moduli.
  for (std::size_t bytes : {64u, 128u, 256u}) {
    for (ExponentKind kind :
         {ExponentKind::kThree, ExponentKind::kF4, ExponentKind::kLong, ExponentKind::kZero}) {
      // The zero exponent runs rounds 0 and 1 only, so it meets only odd moduli and bases below
      // the modulus.
      const int rounds = kind == ExponentKind::kZero ? 2 : 20;
      for (int round = 0; round < rounds; ++round) {
        // Rounds 2, 5, 8, … use an even modulus; the rest are odd.
        const bool odd = round % 3 != 2;
        const auto modulus = source.Modulus(bytes, odd);
        // A base of the modulus's length: below it, or (sometimes) above.
        auto base = round % 4 == 3 ? source.Bytes(bytes) : source.BelowModulus(modulus);
        const auto exponent = source.Exponent(kind, bytes);
        // 32-bit digits: 256 bytes give 64 digits.
        const std::size_t digits = bytes / 4;
        const Number b = ToNumber(base);
        const Number c = ToNumber(exponent);
        const Number d = ToNumber(modulus);
        // Odd rounds pass one extra digit above the exponent's top significant digit, which is
        // zero, so both lengths are tried.
        const std::size_t cDigits = BnSignificantDigits(c.data(), kBnDigits) + round % 2;

        Bn expected(BN_new());
        ASSERT_TRUE(BN_mod_exp(expected.get(), ToBn(base).get(), ToBn(exponent).get(),
                               ToBn(modulus).get(), ctx_.get()));
        // The expected value is padded to the modulus's byte length, the same width NumberBytes
        // gives for `digits` digits.
        const auto want = FromBn(expected.get(), bytes);
        SCOPED_TRACE(testing::Message() << bytes * 8 << "-bit, exponent " << test::ToHex(exponent)
                                        << ", round " << round << (odd ? " odd" : " even"));
        Number a = NewNumber();
        BnPowMod(a.data(), b.data(), c.data(), cDigits, d.data(), digits);
        EXPECT_EQ(test::NumberBytes(a.data(), digits), want);
        // The 32-bit Montgomery path is forced here whatever limb width the build uses, and it is
        // tried only for odd moduli.
        if (odd) {
          Number a32 = NewNumber();
          MontgomeryPowModWith<uint32_t>(a32.data(), b.data(), c.data(), cDigits, d.data(), digits);
          EXPECT_EQ(test::NumberBytes(a32.data(), digits), want) << "32-bit limbs";
        }
      }
    }
  }
}

TEST_F(OpenSslDifferential, DivMod) {
  NumberSource source(71);
  for (int round = 0; round < 150; ++round) {
    // The dividend may run up to product length, the divisor up to a single number's length.
    const std::size_t cDigits = 1 + source.Below(kBnProductDigits);
    const std::size_t dDigits = 1 + source.Below(kBnDigits);
    const Number c = source.Digits(cDigits);
    Number d = source.Digits(dDigits);
    // Every fifth round the divisor's top digit has its high bit set.
    if (round % 5 == 0) d[dDigits - 1] |= 0x80000000;
    Bn q(BN_new());
    Bn r(BN_new());
    ASSERT_TRUE(
        BN_div(q.get(), r.get(), ToBn(c, cDigits).get(), ToBn(d, dDigits).get(), ctx_.get()));
    Number quotient = NewNumber();
    Number remainder = NewNumber();
    BnDivMod(quotient.data(), remainder.data(), c.data(), cDigits, d.data(), dDigits);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << cDigits << "/" << dDigits);
    // The quotient is compared at the dividend's width and the remainder at the divisor's.
    EXPECT_EQ(test::NumberBytes(quotient.data(), cDigits), FromBn(q.get(), 4 * cDigits));
    EXPECT_EQ(test::NumberBytes(remainder.data(), dDigits), FromBn(r.get(), 4 * dDigits));
  }
}

TEST_F(OpenSslDifferential, MulMod) {
  NumberSource source(72);
  for (int round = 0; round < 100; ++round) {
    const std::size_t digits = 1 + source.Below(kBnDigits);
    const Number b = source.Digits(digits);
    // c and d have 1 to `digits` digits, never more than b, and all three are passed at b's width.
    const Number c = source.Digits(1 + source.Below(static_cast<uint32_t>(digits)));
    const Number d = source.Digits(1 + source.Below(static_cast<uint32_t>(digits)));
    Bn expected(BN_new());
    ASSERT_TRUE(BN_mod_mul(expected.get(), ToBn(b, digits).get(), ToBn(c, digits).get(),
                           ToBn(d, digits).get(), ctx_.get()));
    Number a = NewNumber();
    BnMulMod(a.data(), b.data(), c.data(), d.data(), digits);
    EXPECT_EQ(test::NumberBytes(a.data(), digits), FromBn(expected.get(), 4 * digits))
        << "round " << round;
  }
}

}  // namespace
}  // namespace vexa::verifier
