// VEXA_Verify end to end against OpenSSL's BIGNUM.
#include <gtest/gtest.h>

#include "key_record.h"
#include "openssl_numbers.h"
#include "test_numbers.h"
#include "vexa_tk.h"

namespace vexa::verifier {
namespace {

using test::Bn;
using test::ExponentKind;
using test::FromBn;
using test::NumberSource;
using test::PublicKeyRecord;
using test::ToBn;

// VEXA_Verify with a caller's record against BN_mod_exp, including moduli a
// few bytes short of their nominal size.
TEST(VerifyDifferential, CallersRecordAgainstModExp) {
  NumberSource source(73);
  test::BnCtx ctx(BN_CTX_new());
  for (std::size_t nominal : {64u, 128u, 256u}) {
    for (ExponentKind kind : {ExponentKind::kThree, ExponentKind::kF4, ExponentKind::kLong}) {
      for (int round = 0; round < 10; ++round) {
        // Rounds 4 and 9 shorten the modulus by 1 to 4 bytes below the nominal size.
        const std::size_t bytes = nominal - (round % 5 == 4 ? 1 + source.Below(4) : 0);
        // Round 6 uses an even modulus, and the other rounds use odd ones.
        const auto modulus = source.Modulus(bytes, round % 7 != 6);
        const auto exponent = source.Exponent(kind, bytes);
        auto signature = source.BelowModulus(modulus);
        // Zeros in front bring the signature to the nominal length that VEXA_Verify expects.
        signature.insert(signature.begin(), nominal - bytes, 0);

        Bn expected(BN_new());
        ASSERT_TRUE(BN_mod_exp(expected.get(), ToBn(signature).get(), ToBn(exponent).get(),
                               ToBn(modulus).get(), ctx.get()));
        // The reference is laid out as VEXA_Verify lays out its output: nominal bytes, then cut or
        // zero-extended to 128.
        auto want = FromBn(expected.get(), nominal);
        want.resize(128, 0);

        // The bit-count field carries the nominal size, not the real modulus length.
        const auto record = PublicKeyRecord(modulus, exponent, static_cast<uint32_t>(nominal * 8));
        std::vector<uint8_t> output(128, 0xEE);
        uint32_t outputLength = 0;
        ASSERT_EQ(VEXA_Verify(nullptr, "", 0, record.data(), signature.data(),
                              static_cast<uint32_t>(nominal), output.data(), &outputLength),
                  0);
        EXPECT_EQ(outputLength, 128u);
        EXPECT_EQ(output, want) << bytes << "-byte modulus, exponent " << test::ToHex(exponent)
                                << ", round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace vexa::verifier
