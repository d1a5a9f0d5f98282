// The verifier's arithmetic against OpenSSL's BIGNUM on operands of up to
// 319 bytes (a dividend up to twice that, an exponent up to 32 bytes): BnPowMod on both of its
// paths, BnDivMod, BnMul, BnMulMod and the byte conversions. Digits beyond what an operation may
// write must stay as they were.
//
// Input: an operation byte, then operands, each a 2-byte length followed by
// that many bytes (cut to the operand's limit).
#include <openssl/bn.h>

#include <algorithm>
#include <memory>

#include "fuzz_input.h"
#include "verifier/bignum.h"

namespace {

using vexa::fuzz::Bytes;
using vexa::fuzz::FuzzInput;
using vexa::verifier::Digit;
using vexa::verifier::kBnDigits;
using vexa::verifier::kBnProductDigits;

constexpr std::size_t kMaxBytes = 319;
constexpr std::size_t kMaxExponentBytes = 32;
constexpr Digit kUntouched = 0xA5A5A5A5;

struct BnFree {
  void operator()(BIGNUM *bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX *ctx) const { BN_CTX_free(ctx); }
};

Bytes Operand(FuzzInput &input, std::size_t limit) {
  return input.Take(std::min<std::size_t>(input.Word(), limit));
}

std::size_t DigitsFor(std::size_t bytes) { return (bytes + 3) / 4; }

// A number array of `size` digits: the operand's value over its digits,
// kUntouched above them.
std::vector<Digit> Number(const Bytes &bytes, std::size_t digits, std::size_t size) {
  std::vector<Digit> a(size, kUntouched);
  vexa::verifier::BnFromBytes(a.data(), digits, bytes.data(), bytes.size());
  return a;
}

Bn ToBn(const Bytes &bytes) {
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}
Bn ToBn(const Digit *a, std::size_t digits) {
  Bytes bytes(4 * digits);
  vexa::verifier::BnToBytes(bytes.data(), bytes.size(), a, digits);
  return ToBn(bytes);
}

bool Equal(const Digit *a, std::size_t digits, const BIGNUM *expected) {
  return BN_cmp(ToBn(a, digits).get(), expected) == 0 &&
         BN_num_bytes(expected) <= static_cast<int>(4 * digits);
}

bool Untouched(const std::vector<Digit> &a, std::size_t from) {
  return std::all_of(a.begin() + static_cast<std::ptrdiff_t>(from), a.end(),
                     [](Digit d) { return d == kUntouched; });
}

void PowMod(FuzzInput &input, uint8_t op, BN_CTX *ctx) {
  const Bytes base = Operand(input, kMaxBytes);
  // Exponents are kept short: a longer one only repeats the same steps, and
  // would slow a run down to a few inputs a second.
  const Bytes exponent = Operand(input, kMaxExponentBytes);
  const Bytes modulus = Operand(input, kMaxBytes);
  const auto d = Number(modulus, kBnDigits, kBnDigits);
  std::size_t dDigits = vexa::verifier::BnSignificantDigits(d.data(), kBnDigits);
  if (dDigits == 0) return;
  if ((op & 0x10) != 0 && dDigits < kBnDigits) ++dDigits;  // a leading zero digit
  const std::size_t cDigits = DigitsFor(exponent.size());
  const auto b = Number(base, kBnDigits, kBnDigits);
  const auto c = Number(exponent, std::max<std::size_t>(cDigits, 1), kBnDigits);
  std::vector<Digit> a(kBnDigits + 1, kUntouched);
  vexa::verifier::BnPowMod(a.data(), b.data(), c.data(), cDigits, d.data(), dDigits);

  Bn expected(BN_new());
  if (BN_is_zero(ToBn(exponent).get())) {
    BN_one(expected.get());  // a zero exponent gives 1, whatever the modulus
  } else {
    Bn reducedBase = ToBn(b.data(), dDigits);  // the base is read over dDigits digits
    FUZZ_CHECK(BN_mod_exp(expected.get(), reducedBase.get(), ToBn(exponent).get(),
                          ToBn(modulus).get(), ctx));
  }
  FUZZ_CHECK(Equal(a.data(), dDigits, expected.get()));
  FUZZ_CHECK(Untouched(a, dDigits));
}

void DivMod(FuzzInput &input, BN_CTX *ctx) {
  const Bytes dividend = Operand(input, 2 * kMaxBytes);
  const Bytes divisor = Operand(input, kMaxBytes);
  const std::size_t cDigits = std::max<std::size_t>(DigitsFor(dividend.size()), 1);
  const std::size_t dDigits = std::max<std::size_t>(DigitsFor(divisor.size()), 1);
  const auto c = Number(dividend, cDigits, kBnProductDigits);
  const auto d = Number(divisor, dDigits, kBnDigits);
  std::vector<Digit> quotient(kBnProductDigits + 1, kUntouched);
  std::vector<Digit> remainder(kBnDigits + 1, kUntouched);
  vexa::verifier::BnDivMod(quotient.data(), remainder.data(), c.data(), cDigits, d.data(), dDigits);
  if (BN_is_zero(ToBn(divisor).get())) {  // a zero divisor writes nothing
    FUZZ_CHECK(Untouched(quotient, 0) && Untouched(remainder, 0));
    return;
  }
  Bn q(BN_new()), r(BN_new());
  FUZZ_CHECK(BN_div(q.get(), r.get(), ToBn(dividend).get(), ToBn(divisor).get(), ctx));
  FUZZ_CHECK(Equal(quotient.data(), cDigits, q.get()) && Untouched(quotient, cDigits));
  FUZZ_CHECK(Equal(remainder.data(), dDigits, r.get()) && Untouched(remainder, dDigits));
}

void Mul(FuzzInput &input, bool modular, BN_CTX *ctx) {
  const Bytes left = Operand(input, kMaxBytes);
  const Bytes right = Operand(input, kMaxBytes);
  const Bytes modulus = modular ? Operand(input, kMaxBytes) : Bytes();
  const std::size_t digits = std::max(
      {DigitsFor(left.size()), DigitsFor(right.size()), DigitsFor(modulus.size()), std::size_t{1}});
  const auto b = Number(left, digits, kBnDigits);
  const auto c = Number(right, digits, kBnDigits);
  Bn expected(BN_new());
  if (!modular) {
    std::vector<Digit> a(kBnProductDigits + 1, kUntouched);
    vexa::verifier::BnMul(a.data(), b.data(), c.data(), digits);
    FUZZ_CHECK(BN_mul(expected.get(), ToBn(left).get(), ToBn(right).get(), ctx));
    FUZZ_CHECK(Equal(a.data(), 2 * digits, expected.get()) && Untouched(a, 2 * digits));
    return;
  }
  if (BN_is_zero(ToBn(modulus).get())) return;
  const auto d = Number(modulus, digits, kBnDigits);
  std::vector<Digit> a(kBnDigits + 1, kUntouched);
  vexa::verifier::BnMulMod(a.data(), b.data(), c.data(), d.data(), digits);
  FUZZ_CHECK(
      BN_mod_mul(expected.get(), ToBn(left).get(), ToBn(right).get(), ToBn(modulus).get(), ctx));
  FUZZ_CHECK(Equal(a.data(), digits, expected.get()) && Untouched(a, digits));
}

// BnFromBytes keeps the value modulo 2^(32·digits); BnToBytes writes it
// modulo 2^(8·length), zero-filled in front.
void Conversions(FuzzInput &input) {
  const std::size_t digits = input.Byte() % (kBnDigits + 1);
  const std::size_t length = input.Word() % (4 * kBnDigits + 8);
  const Bytes bytes = Operand(input, kMaxBytes + 8);
  const auto a = Number(bytes, digits, kBnDigits + 1);
  FUZZ_CHECK(Untouched(a, digits));
  Bytes out(length + 4, 0xA5);
  vexa::verifier::BnToBytes(out.data(), length, a.data(), digits);
  FUZZ_CHECK(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(length), out.end(),
                         [](uint8_t b) { return b == 0xA5; }));

  Bn value = ToBn(bytes);
  BN_mask_bits(value.get(), static_cast<int>(32 * digits));
  BN_mask_bits(value.get(), static_cast<int>(8 * length));
  Bytes expected(length);
  FUZZ_CHECK(BN_bn2binpad(value.get(), expected.data(), static_cast<int>(length)) >= 0);
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), out.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  FuzzInput input(data, size);
  const uint8_t op = input.Byte();
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  switch (op % 5) {
    case 0:
      PowMod(input, op, ctx.get());
      break;
    case 1:
      DivMod(input, ctx.get());
      break;
    case 2:
      Mul(input, false, ctx.get());
      break;
    case 3:
      Mul(input, true, ctx.get());
      break;
    default:
      Conversions(input);
      break;
  }
  return 0;
}
