// MontMul, MontSqr and MontReduce in both limb widths against OpenSSL's
// BIGNUM. Operands, result and workspace are heap arrays of exactly the
// modulus's limb count, so that the sanitizer build reports any read or
// write past them. Crafted operands bring the value before the final
// subtraction of the modulus to the modulus itself and above it.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "openssl_numbers.h"
#include "test_numbers.h"
#include "verifier/montgomery.h"
#include "verifier/montgomery_powmod.h"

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

// Where the value t before the final subtraction lies: t < m (nothing to
// subtract), t = m, m < t < R, or t ≥ R (a carry out of the top limb).
enum class Reach { kBelow, kEqual, kAbove, kCarry };

const char *ReachName(Reach reach) {
  switch (reach) {
    case Reach::kBelow:
      return "below the modulus";
    case Reach::kEqual:
      return "equal to the modulus";
    case Reach::kAbove:
      return "above the modulus";
    case Reach::kCarry:
      return "with a carry out of the top limb";
  }
  return "?";
}

// How a case of the final subtraction builds its modulus and operands.
enum class Build {
  kFactorMultiples,  // m = p·s, a = p·x, b = s·y: a·b ≡ 0 mod m, so t = m
  kSquareOfAFactor,  // m = p²·s, a = p·s·x: a² ≡ 0 mod m, so t = m
  kModulusItself,    // MontReduce of a = m: t = m
  kLargestMultiple,  // MontReduce of the largest multiple of m below R: t = m
  kNearR,            // m = R − c, c small and odd; operands drawn until t ≥ R
  kBelowHalfR,       // m < R / 2; operands drawn until t > m (t < 2m < R)
};

struct SubtractionCase {
  const char *name;
  Op op;
  Build build;
  Reach reach;
};

template <typename Limb>
class MontgomeryTest : public ::testing::Test {
 protected:
  using Limbs = std::vector<Limb>;
  static constexpr int kLimbBits = static_cast<int>(sizeof(Limb) * 8);
  static constexpr std::size_t kMaxLimbs = MontModulus<Limb>::kMaxLimbs;
  // The limb counts with code of their own: one to three limbs, and 1024
  // and 2048 bits (in 64-bit limbs the straight-line copies).
  static constexpr int kSizes[] = {1, 2, 3, 1024 / kLimbBits, 2048 / kLimbBits};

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

  // A random odd number of exactly `bits` bits.
  static Bn OddBits(NumberSource &source, int bits) {
    auto bytes = source.Bytes(static_cast<std::size_t>(bits + 7) / 8);
    bytes[0] &= static_cast<uint8_t>(0xFF >> (8 * bytes.size() - static_cast<std::size_t>(bits)));
    Bn value = test::ToBn(bytes);
    EXPECT_TRUE(BN_set_bit(value.get(), bits - 1) && BN_set_bit(value.get(), 0));
    return value;
  }

  Bn Product(const BIGNUM *a, const BIGNUM *b) {
    Bn product = NewBn();
    EXPECT_TRUE(BN_mul(product.get(), a, b, ctx_.get()));
    return product;
  }

  // Sets up the odd modulus m, whose top limb must be non-zero.
  void SetModulus(const BIGNUM *m) {
    n_ = (static_cast<std::size_t>(BN_num_bits(m)) + kLimbBits - 1) / kLimbBits;
    m_.reset(BN_dup(m));
    test::Number digits = test::NewNumber();
    const auto bytes = test::FromBn(m, 4 * kBnDigits);
    BnFromBytes(digits.data(), kBnDigits, bytes.data(), bytes.size());
    MontSetup(&mod_, digits.data(), BnSignificantDigits(digits.data(), kBnDigits));
    ASSERT_EQ(mod_.limbs, n_);
    r_ = NewBn();
    ASSERT_TRUE(BN_set_bit(r_.get(), kLimbBits * static_cast<int>(n_)));
  }

  // A random value below `bound`, by default the modulus.
  Bn Below(NumberSource &source, const BIGNUM *bound = nullptr) {
    Bn value = test::ToBn(source.Bytes(n_ * sizeof(Limb) + 8));
    EXPECT_TRUE(BN_nnmod(value.get(), value.get(), bound ? bound : m_.get(), ctx_.get()));
    return value;
  }

  // x·y for a random y from 1 to bound − 1.
  Bn MultipleBelow(NumberSource &source, const BIGNUM *x, const BIGNUM *bound) {
    Bn factor = Below(source, bound);
    if (BN_is_zero(factor.get())) {
      EXPECT_TRUE(BN_one(factor.get()));
    }
    return Product(x, factor.get());
  }

  // What the operation works on: a·b, a·a or a.
  Bn Input(Op op, const BIGNUM *a, const BIGNUM *b) {
    if (op == Op::kMul) return Product(a, b);
    if (op == Op::kSqr) return Product(a, a);
    return Bn(BN_dup(a));
  }

  // Where t = (input + q·m) / R, q = −input·m^−1 mod R, lies: the value of
  // the operation before its final subtraction.
  Reach Before(const BIGNUM *input) {
    Bn inverse(BN_mod_inverse(nullptr, m_.get(), r_.get(), ctx_.get()));
    Bn q = NewBn();
    Bn t = NewBn();
    EXPECT_TRUE(inverse && BN_mod_mul(q.get(), input, inverse.get(), r_.get(), ctx_.get()) &&
                BN_mod_sub(q.get(), r_.get(), q.get(), r_.get(), ctx_.get()) &&
                BN_mul(t.get(), q.get(), m_.get(), ctx_.get()) && BN_add(t.get(), t.get(), input) &&
                BN_rshift(t.get(), t.get(), kLimbBits * static_cast<int>(n_)));
    if (BN_cmp(t.get(), m_.get()) < 0) return Reach::kBelow;
    if (BN_cmp(t.get(), m_.get()) == 0) return Reach::kEqual;
    return BN_cmp(t.get(), r_.get()) < 0 ? Reach::kAbove : Reach::kCarry;
  }

  // input·R^−1 mod m.
  Bn Expected(const BIGNUM *input) {
    Bn inverse(BN_mod_inverse(nullptr, r_.get(), m_.get(), ctx_.get()));
    Bn expected = NewBn();
    EXPECT_TRUE(inverse && BN_mod_mul(expected.get(), input, inverse.get(), m_.get(), ctx_.get()));
    return expected;
  }

  // Sets up the modulus of the case for n limbs and returns its operands
  // a and b (b zero where the operation has one operand).
  std::pair<Bn, Bn> BuildCase(const SubtractionCase &test, int n, NumberSource &source) {
    const int bits = n * kLimbBits;
    Bn a;
    Bn b = NewBn();
    switch (test.build) {
      case Build::kFactorMultiples: {
        const Bn p = OddBits(source, bits / 2);
        const Bn s = OddBits(source, bits - bits / 2);
        SetModulus(Product(p.get(), s.get()).get());
        a = MultipleBelow(source, p.get(), s.get());
        b = MultipleBelow(source, s.get(), p.get());
        break;
      }
      case Build::kSquareOfAFactor: {
        const Bn p = OddBits(source, bits / 3);
        const Bn s = OddBits(source, bits - 2 * (bits / 3));
        SetModulus(Product(Product(p.get(), p.get()).get(), s.get()).get());
        a = MultipleBelow(source, Product(p.get(), s.get()).get(), p.get());
        break;
      }
      case Build::kModulusItself:
        SetModulus(OddBits(source, bits).get());
        a.reset(BN_dup(m_.get()));
        break;
      case Build::kLargestMultiple: {
        SetModulus(OddBits(source, bits - kLimbBits / 2).get());
        Bn remainder = NewBn();
        a.reset(BN_dup(r_.get()));
        EXPECT_TRUE(BN_sub_word(a.get(), 1) &&
                    BN_mod(remainder.get(), a.get(), m_.get(), ctx_.get()) &&
                    BN_sub(a.get(), a.get(), remainder.get()));
        break;
      }
      case Build::kNearR:
      case Build::kBelowHalfR: {
        Bn m = NewBn();
        if (test.build == Build::kNearR) {
          EXPECT_TRUE(BN_set_bit(m.get(), bits) &&
                      BN_sub(m.get(), m.get(), OddBits(source, kLimbBits / 2).get()));
        } else {
          m = OddBits(source, bits - 1);
        }
        SetModulus(m.get());
        // About one draw in four (near R) or in eight reaches the case.
        for (int draw = 0; draw < 200; ++draw) {
          a = Below(source);
          b = Below(source);
          if (Before(Input(test.op, a.get(), b.get()).get()) == test.reach) break;
        }
        break;
      }
    }
    return {std::move(a), std::move(b)};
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

const SubtractionCase kSubtractionCases[] = {
    {"product a multiple of the modulus", Op::kMul, Build::kFactorMultiples, Reach::kEqual},
    {"square a multiple of the modulus", Op::kSqr, Build::kSquareOfAFactor, Reach::kEqual},
    {"the modulus itself", Op::kReduce, Build::kModulusItself, Reach::kEqual},
    {"the largest multiple of the modulus", Op::kReduce, Build::kLargestMultiple, Reach::kEqual},
    {"product, modulus just below R", Op::kMul, Build::kNearR, Reach::kCarry},
    {"square, modulus just below R", Op::kSqr, Build::kNearR, Reach::kCarry},
    {"product, modulus below R / 2", Op::kMul, Build::kBelowHalfR, Reach::kAbove},
    {"square, modulus below R / 2", Op::kSqr, Build::kBelowHalfR, Reach::kAbove},
};

// The final subtraction of every operation in every size with code of its
// own. Each case first checks that its operands reach what it names (from
// OpenSSL's value of t), then the result.
TYPED_TEST(MontgomeryTest, FinalSubtractionOfTheModulus) {
  NumberSource source(81);
  for (const SubtractionCase &test : kSubtractionCases) {
    for (int n : TestFixture::kSizes) {
      SCOPED_TRACE(testing::Message() << test.name << ", " << n << " limbs");
      const auto [a, b] = this->BuildCase(test, n, source);
      ASSERT_EQ(ReachName(this->Before(this->Input(test.op, a.get(), b.get()).get())),
                std::string(ReachName(test.reach)));
      this->ExpectOperation(test.op, a.get(), b.get());
    }
  }
}

// The Montgomery exponentiation where a square is a multiple of the
// modulus (m = p², base p): t = m in the first squaring, and every later
// product and the final reduction start from a multiple of m.
TYPED_TEST(MontgomeryTest, PowerOfAFactorOfTheModulus) {
  NumberSource source(82);
  const auto number = [](const std::vector<uint8_t> &bytes) {
    test::Number a = test::NewNumber();
    BnFromBytes(a.data(), kBnDigits, bytes.data(), bytes.size());
    return a;
  };
  for (int n : TestFixture::kSizes) {
    const Bn p = this->OddBits(source, n * TestFixture::kLimbBits / 2);
    const Bn m = this->Product(p.get(), p.get());
    const std::size_t digits = (static_cast<std::size_t>(BN_num_bytes(m.get())) + 3) / 4;
    const test::Number b = number(test::FromBn(p.get(), 4 * digits));
    const test::Number d = number(test::FromBn(m.get(), 4 * digits));
    for (auto kind :
         {test::ExponentKind::kThree, test::ExponentKind::kF4, test::ExponentKind::kLong}) {
      const auto exponent = source.Exponent(kind, 4 * digits);
      Bn expected = NewBn();
      ASSERT_TRUE(BN_mod_exp(expected.get(), p.get(), test::ToBn(exponent).get(), m.get(),
                             this->ctx_.get()));
      const test::Number c = number(exponent);
      test::Number a = test::NewNumber();
      MontgomeryPowModWith<TypeParam>(a.data(), b.data(), c.data(), kBnDigits, d.data(), digits);
      EXPECT_EQ(test::NumberBytes(a.data(), digits), test::FromBn(expected.get(), 4 * digits))
          << n << " limbs, exponent " << test::ToHex(exponent);
    }
  }
}

}  // namespace
}  // namespace vexa::verifier
