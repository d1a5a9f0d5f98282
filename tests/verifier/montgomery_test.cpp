// MontMul, MontSqr and MontReduce in both limb widths against OpenSSL's
// BIGNUM. Operands, result and workspace are heap arrays of exactly the
// modulus's limb count, so that the sanitizer build reports any read or
// write past them.
#include <algorithm>

#include <gtest/gtest.h>

#include "openssl_numbers.h"
#include "test_numbers.h"
#include "verifier/montgomery.h"

namespace vexa::verifier {
namespace {

using test::Bn;
using test::NewBn;
using test::NumberSource;

enum class Op { kMul, kSqr, kReduce };

const char *OpName(Op op) {
  switch (op) {
    case Op::kMul:
      return "MontMul";
    case Op::kSqr:
      return "MontSqr";
    case Op::kReduce:
      return "MontReduce";
  }
  return "?";
}

template <typename Limb>
class MontgomeryTest : public ::testing::Test {
 protected:
  using Limbs = std::vector<Limb>;
  static constexpr int kLimbBits = static_cast<int>(sizeof(Limb) * 8);
  static constexpr std::size_t kMaxLimbs = MontModulus<Limb>::kMaxLimbs;

  static Bn ToBn(const Limbs &a) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = a.size(); i-- > 0;) {
      for (int shift = kLimbBits - 8; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(a[i] >> shift));
      }
    }
    return test::ToBn(bytes);
  }

  // The value (below 2^(limb bits × n)) in an array of exactly n limbs.
  static Limbs ToLimbs(const BIGNUM *value, std::size_t n) {
    const std::vector<uint8_t> bytes = test::FromBn(value, n * sizeof(Limb));
    EXPECT_EQ(bytes.size(), n * sizeof(Limb)) << "value wider than " << n << " limbs";
    Limbs a(n, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::size_t fromBottom = bytes.size() - 1 - i;
      a[fromBottom / sizeof(Limb)] |= static_cast<Limb>(bytes[i])
                                      << (8 * (fromBottom % sizeof(Limb)));
    }
    return a;
  }

  // Sets up the odd modulus m, whose top limb must be non-zero.
  void SetModulus(const BIGNUM *m) {
    n_ = (static_cast<std::size_t>(BN_num_bits(m)) + kLimbBits - 1) / kLimbBits;
    m_.reset(BN_dup(m));
    const test::Number digits = [&] {
      test::Number number = test::NewNumber();
      const auto bytes = test::FromBn(m, 4 * kBnDigits);
      BnFromBytes(number.data(), kBnDigits, bytes.data(), bytes.size());
      return number;
    }();
    MontSetup(&mod_, digits.data(), BnSignificantDigits(digits.data(), kBnDigits));
    ASSERT_EQ(mod_.limbs, n_);
    r_ = NewBn();
    ASSERT_TRUE(BN_set_bit(r_.get(), kLimbBits * static_cast<int>(n_)));
  }

  // A random value below the modulus.
  Bn Below(NumberSource &source) {
    Bn value = test::ToBn(source.Bytes(n_ * sizeof(Limb)));
    EXPECT_TRUE(BN_nnmod(value.get(), value.get(), m_.get(), ctx_.get()));
    return value;
  }

  // What the operation works on: a·b, a·a or a.
  Bn Input(Op op, const BIGNUM *a, const BIGNUM *b) {
    Bn input(BN_dup(a));
    if (op == Op::kMul) {
      EXPECT_TRUE(BN_mul(input.get(), a, b, ctx_.get()));
    } else if (op == Op::kSqr) {
      EXPECT_TRUE(BN_sqr(input.get(), a, ctx_.get()));
    }
    return input;
  }

  // input·R^−1 mod m.
  Bn Expected(const BIGNUM *input) {
    Bn inverse(BN_mod_inverse(nullptr, r_.get(), m_.get(), ctx_.get()));
    Bn expected = NewBn();
    EXPECT_TRUE(inverse && BN_mod_mul(expected.get(), input, inverse.get(), m_.get(), ctx_.get()));
    return expected;
  }

  void Run(Op op, Limb *r, const Limb *a, const Limb *b, Limb *q) {
    switch (op) {
      case Op::kMul:
        MontMul(r, a, b, mod_, q);
        break;
      case Op::kSqr:
        MontSqr(r, a, mod_, q);
        break;
      case Op::kReduce:
        MontReduce(r, a, mod_, q);
        break;
    }
  }

  // Runs the operation on exact-size copies of a and b, into a separate
  // array and over a, and compares both results with OpenSSL's.
  void ExpectOperation(Op op, const BIGNUM *a, const BIGNUM *b) {
    const Bn expected = Expected(Input(op, a, b).get());
    const Limbs want = ToLimbs(expected.get(), n_);
    const Limbs x = ToLimbs(a, n_);
    const Limbs y = ToLimbs(b, n_);
    Limbs q(n_);
    Limbs r(n_);
    Run(op, r.data(), x.data(), y.data(), q.data());
    EXPECT_EQ(r, want) << OpName(op) << ", " << n_ << " limbs";
    Limbs over = x;
    Run(op, over.data(), over.data(), op == Op::kSqr ? over.data() : y.data(), q.data());
    EXPECT_EQ(over, want) << OpName(op) << " over its operand, " << n_ << " limbs";
  }

  test::BnCtx ctx_{BN_CTX_new()};
  MontModulus<Limb> mod_{};
  std::size_t n_ = 0;
  Bn m_;
  Bn r_;  // R = 2^(limb bits × n)
};

#if defined(VEXA_WIDE_LIMBS)
using LimbTypes = ::testing::Types<uint32_t, uint64_t>;
#else
using LimbTypes = ::testing::Types<uint32_t>;
#endif
TYPED_TEST_SUITE(MontgomeryTest, LimbTypes);

// Every limb count a modulus can have: the column loops, and in 64-bit
// limbs the straight-line copies for 1024 and 2048 bits.
TYPED_TEST(MontgomeryTest, EveryLimbCountOnArraysOfExactlyThatSize) {
  NumberSource source(80);
  for (std::size_t n = 1; n <= TestFixture::kMaxLimbs; ++n) {
    // 64-bit limbs hold at most kBnDigits digits: the top one half filled.
    const auto modulus = source.Modulus(std::min(n * sizeof(TypeParam), 4 * kBnDigits), true);
    ASSERT_NO_FATAL_FAILURE(this->SetModulus(test::ToBn(modulus).get()));
    const Bn a = this->Below(source);
    const Bn b = this->Below(source);
    for (Op op : {Op::kMul, Op::kSqr, Op::kReduce}) this->ExpectOperation(op, a.get(), b.get());
  }
}

}  // namespace
}  // namespace vexa::verifier
