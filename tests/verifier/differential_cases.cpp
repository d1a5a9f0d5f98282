/*
 * Generates random cases for the verifier's BnPowMod, BnDivMod, BnMulMod and VerifyWithRecord, and
 * checks each result against OpenSSL's BIGNUM arithmetic. CaseRunner::Run picks an operation by
 * weight and returns which one ran. Each operation draws inputs with the Fill, Length and Shape
 * helpers, loads them into guarded DigitArray buffers, calls the verifier, and compares both the
 * value and the digits above it. The runner holds one BN_CTX and reusable BIGNUM slots filled
 * through Set. A failed case leaves a description of its inputs in `failure`.
 */
#include "differential_cases.h"

#include <algorithm>
#include <cstring>

#include "key_record.h"
#include "test_numbers.h"
#include "verifier/bignum.h"
#include "verifier/verify.h"

namespace vexa::test::differential {

namespace {

using verifier::Digit;
using verifier::kBnDigits;
using verifier::kBnDividendDigits;

// Fill pattern for digits a routine must not write; UntouchedFrom checks that they still hold it.
constexpr Digit kUntouched = 0xA5A5A5A5;

// Rounds up to four-byte digits, so 5 bytes take 2 digits and 0 bytes take 0.
std::size_t DigitsOf(std::size_t bytes) { return (bytes + 3) / 4; }

// A digit array: the value of x over `count` digits, kUntouched above.
struct DigitArray {
  // One digit beyond kBnDividendDigits keeps at least one guard digit even at the largest dividend
  // size.
  Digit digits[kBnDividendDigits + 1];

  DigitArray() { std::fill(std::begin(digits), std::end(digits), kUntouched); }
  DigitArray(const Bytes &x, std::size_t count) : DigitArray() {
    // Only the first `count` digits receive x; the rest keep kUntouched.
    verifier::BnFromBytes(digits, count, x.data, x.length);
  }
  bool UntouchedFrom(std::size_t index) const {
    return std::all_of(digits + index, std::end(digits), [](Digit d) { return d == kUntouched; });
  }
};

// a over `digits` digits equals OpenSSL's value.
bool Equal(const DigitArray &a, std::size_t digits, const BIGNUM *expected) {
  uint8_t ours[4 * kBnDividendDigits];
  uint8_t theirs[4 * kBnDividendDigits];
  const std::size_t length = 4 * digits;
  verifier::BnToBytes(ours, length, a.digits, digits);
  // BN_bn2binpad returns a negative value when OpenSSL's result does not fit in `length` bytes.
  // Such a result then fails the check instead of being compared truncated.
  return BN_bn2binpad(expected, theirs, static_cast<int>(length)) >= 0 &&
         std::memcmp(ours, theirs, length) == 0;
}

std::string Hex(const Bytes &x) { return ToHex(x.data, x.length); }

// Exponents: 3, 65537, short (1 to 4 random bytes) or long (up to the
// modulus's length, odd). Long ones are rarer the longer the modulus: on a
// 2048-bit one a long exponent costs thousands of products.
void Exponent(Random &random, Bytes *e, std::size_t modulusBytes) {
  const uint32_t kind = random.Below(1000);
  // This is the number of draws out of 1000 that make a long exponent. It is 200 for moduli up to
  // 16 bytes, 30 up to 64 bytes, and 5 above, so a 256-byte modulus gets a long exponent 0.5% of
  // the time.
  const uint32_t longShare = modulusBytes <= 16 ? 200 : modulusBytes <= 64 ? 30 : 5;
  if (kind < 250) {
    e->data[0] = 3;
    e->length = 1;
  } else if (kind < 500) {
    e->data[0] = 1;
    e->data[1] = 0;
    e->data[2] = 1;
    e->length = 3;
  } else if (kind < 1000 - longShare) {
    Fill(random, e, 1 + random.Below(4), Shape::kUniform, true);
  } else {
    Fill(random, e, 1 + random.Below(static_cast<uint32_t>(modulusBytes)), Shape::kUniform, true);
    // Setting the low bit of the least significant byte makes the long exponent odd.
    e->data[e->length - 1] |= 1;
  }
}

// A modulus of `length` bytes, top byte non-zero, odd or even.
void Modulus(Random &random, Bytes *m, std::size_t length, bool odd) {
  Fill(random, m, length, random.OneIn(8) ? Shape::kEdge : Shape::kUniform, true);
  // Sets or clears the low bit of the last, least significant byte to get the requested parity.
  m->data[length - 1] =
      static_cast<uint8_t>(odd ? m->data[length - 1] | 1 : m->data[length - 1] & 0xFE);
  // A non-zero top byte keeps the modulus exactly `length` bytes long.
  if (m->data[0] == 0) m->data[0] = 0x80;
}

// A value of at most `length` bytes at or around the modulus m: below it
// (most often), m − 1, m, m + 1, zero, one, or any value of that length.
void AroundModulus(Random &random, Bytes *x, const Bytes &m, std::size_t length) {
  const uint32_t kind = random.Below(16);
  if (kind < 9) {
    Fill(random, x, m.length, Shape::kUniform, false);
    // x has m's length and a smaller first byte, so x < m. Modulus makes m's first byte non-zero,
    // so Below gets a positive bound.
    x->data[0] = static_cast<uint8_t>(random.Below(m.data[0]));
  } else if (kind < 12) {
    *x = m;
    if (kind == 9) Decrement(x);
    if (kind == 11) Increment(x);
    // If m + 1 carries into a byte beyond `length`, the case falls back to m itself.
    if (x->length > length) *x = m;
  } else if (kind == 12 || kind == 13) {
    Fill(random, x, 1, Shape::kUniform, false);
    // Kinds 12 and 13 give the values 0 and 1.
    x->data[0] = static_cast<uint8_t>(kind - 12);
  } else {
    Fill(random, x, length, Shape::kUniform, false);
  }
}

}  // namespace

const char *OperationName(Operation operation) {
  switch (operation) {
    case Operation::kPowMod:
      return "BnPowMod";
    case Operation::kFullSizePowMod:
      return "BnPowMod 1024/2048-bit";
    case Operation::kDivMod:
      return "BnDivMod";
    case Operation::kMulMod:
      return "BnMulMod";
    case Operation::kVerify:
      return "VerifyWithRecord";
  }
  return "?";
}

CaseRunner::CaseRunner() : ctx_(BN_CTX_new()) {
  for (Bn &number : numbers_) number = NewBn();
}

// Loads x big-endian into the slot and returns it. A later Set on the same slot overwrites it, so
// each operation reads a slot before reusing it; DivMod, for example, reads its product in slot 2
// before BN_div writes q there.
BIGNUM *CaseRunner::Set(int slot, const Bytes &x) {
  return BN_bin2bn(x.data, static_cast<int>(x.length), numbers_[slot].get());
}

Operation CaseRunner::Run(Random &random, std::string *failure) {
  failure->clear();
  // Most cases are cheap: a division or a modular product costs a few
  // microseconds, an exponentiation or a verification tens to thousands.
  const uint32_t pick = random.Below(1000);
  Operation operation;
  bool passed;
  // The weights out of 1000 are 250 pow-mod, 15 full-size pow-mod, 335 division, 300 modular
  // product and 100 verification.
  if (pick < 250) {
    operation = Operation::kPowMod;
    passed = PowMod(random, failure, false);
  } else if (pick < 265) {
    operation = Operation::kFullSizePowMod;
    passed = PowMod(random, failure, true);
  } else if (pick < 600) {
    operation = Operation::kDivMod;
    passed = DivMod(random, failure);
  } else if (pick < 900) {
    operation = Operation::kMulMod;
    passed = MulMod(random, failure);
  } else {
    operation = Operation::kVerify;
    passed = Verify(random, failure);
  }
  // An operation that returns false without text still reports a failure.
  if (!passed && failure->empty()) *failure = "mismatch";
  return operation;
}

bool CaseRunner::PowMod(Random &random, std::string *failure, bool fullSize) {
  Bytes m;
  Bytes b;
  Bytes e;
  const std::size_t mBytes = fullSize ? (random.OneIn(2) ? 128 : 256) : Length(random, kMaxBytes);
  Modulus(random, &m, mBytes, fullSize || random.OneIn(2));
  if (fullSize) m.data[0] |= 0x80;
  std::size_t dDigits = DigitsOf(mBytes);
  // An extra digit gives the modulus and base a leading zero digit, as long as the total stays
  // within kBnDigits.
  if (!fullSize && dDigits < kBnDigits && random.OneIn(8)) ++dDigits;  // a leading zero digit
  AroundModulus(random, &b, m, 4 * dDigits);
  Exponent(random, &e, mBytes);
  if (!fullSize && random.OneIn(50)) {
    e.data[0] = 0;  // a zero exponent
    e.length = 1;
  }
  std::size_t cDigits = DigitsOf(e.length);
  // Likewise gives the exponent a leading zero digit, one time in four.
  if (cDigits < kBnDigits && random.OneIn(4)) ++cDigits;

  const DigitArray base(b, dDigits);
  const DigitArray exponent(e, cDigits);
  const DigitArray modulus(m, dDigits);
  DigitArray a;
  verifier::BnPowMod(a.digits, base.digits, exponent.digits, cDigits, modulus.digits, dDigits);

  BIGNUM *expected = numbers_[3].get();
  const BIGNUM *power = Set(1, e);
  if (BN_is_zero(power)) {
    BN_one(expected);  // a zero exponent gives 1, whatever the modulus
  } else if (BN_mod_exp(expected, Set(0, b), power, Set(2, m), ctx_.get()) != 1) {
    *failure = "BN_mod_exp failed";
    return false;
  }
  // The result must match over dDigits, and no digit above it may be written.
  if (Equal(a, dDigits, expected) && a.UntouchedFrom(dDigits)) return true;
  *failure = "base " + Hex(b) + " exponent " + Hex(e) + " modulus " + Hex(m) + " over " +
             std::to_string(dDigits) + " digits, exponent over " + std::to_string(cDigits);
  return false;
}

bool CaseRunner::DivMod(Random &random, std::string *failure) {
  Bytes c;
  Bytes d;
  const Shape shape = random.OneIn(4) ? Shape::kEdge : Shape::kUniform;
  const std::size_t dBytes = Length(random, kMaxBytes);
  Fill(random, &d, dBytes, shape, true);
  if (random.OneIn(200)) std::memset(d.data, 0, d.length);  // a zero divisor
  if (random.OneIn(3)) {
    // A multiple of the divisor, or one off it: the remainder's extremes.
    Bytes k;
    // Capping k's length at kMaxDividendBytes − dBytes keeps d·k within the dividend's maximum
    // length.
    Fill(random, &k, Length(random, kMaxDividendBytes - dBytes), shape, true);
    BIGNUM *product = numbers_[2].get();
    BN_mul(product, Set(0, d), Set(1, k), ctx_.get());
    c.length = static_cast<std::size_t>(BN_num_bytes(product));
    BN_bn2bin(product, c.data);
    // A zero product has BN_num_bytes 0 and is never decremented. An increment is skipped when c
    // is already at the maximum length.
    if (random.OneIn(2) && !BN_is_zero(product)) {
      Decrement(&c);
    } else if (random.OneIn(2) && c.length < kMaxDividendBytes) {
      Increment(&c);
    }
  } else {
    Fill(random, &c, std::min(Length(random, kMaxBytes) * (1 + random.Below(2)), kMaxDividendBytes),
         shape, false);
  }
  // An empty dividend, for example from a zero product, gets one random byte.
  if (c.length == 0) Fill(random, &c, 1, shape, false);
  const std::size_t cDigits = DigitsOf(c.length);
  std::size_t dDigits = DigitsOf(d.length);
  if (dDigits < kBnDigits && random.OneIn(8)) ++dDigits;

  const DigitArray dividend(c, cDigits);
  const DigitArray divisor(d, dDigits);
  DigitArray quotient;
  DigitArray remainder;
  verifier::BnDivMod(quotient.digits, remainder.digits, dividend.digits, cDigits, divisor.digits,
                     dDigits);
  bool passed;
  const BIGNUM *divisorValue = Set(1, d);
  if (BN_is_zero(divisorValue)) {  // a zero divisor writes nothing
    passed = quotient.UntouchedFrom(0) && remainder.UntouchedFrom(0);
  } else {
    BIGNUM *q = numbers_[2].get();
    BIGNUM *r = numbers_[3].get();
    // The quotient is compared over cDigits and the remainder over dDigits, each with the digits
    // above them unwritten.
    passed = BN_div(q, r, Set(0, c), divisorValue, ctx_.get()) == 1 &&
             Equal(quotient, cDigits, q) && quotient.UntouchedFrom(cDigits) &&
             Equal(remainder, dDigits, r) && remainder.UntouchedFrom(dDigits);
  }
  if (!passed) {
    *failure = "dividend " + Hex(c) + " divisor " + Hex(d) + " over " + std::to_string(cDigits) +
               "/" + std::to_string(dDigits) + " digits";
  }
  return passed;
}

bool CaseRunner::MulMod(Random &random, std::string *failure) {
  Bytes b;
  Bytes c;
  Bytes d;
  const Shape shape = random.OneIn(4) ? Shape::kEdge : Shape::kUniform;
  const std::size_t bytes = Length(random, kMaxBytes);
  Fill(random, &d, 1 + random.Below(static_cast<uint32_t>(bytes)), shape, true);
  if (random.OneIn(4)) {
    // Kind 0 computes (d − 1)². Kinds 1 and 2 multiply by a fresh random c, with b = d or b = d +
    // 1.
    b = d;  // (d − 1)², d·x, (d + 1)·x
    c = d;
    const uint32_t kind = random.Below(3);
    if (kind == 0) {
      Decrement(&b);
      Decrement(&c);
    } else {
      // d + 1 is only formed when d is shorter than `bytes`, so the sum's length stays within
      // `bytes`.
      if (kind == 2 && d.length < bytes) Increment(&b);
      Fill(random, &c, 1 + random.Below(static_cast<uint32_t>(bytes)), shape, false);
    }
  } else {
    Fill(random, &b, bytes, shape, false);
    Fill(random, &c, 1 + random.Below(static_cast<uint32_t>(bytes)), shape, false);
  }
  // All three operands share one digit count, the longest operand's; b and c may exceed the
  // modulus.
  const std::size_t digits = DigitsOf(std::max({b.length, c.length, d.length}));

  const DigitArray x(b, digits);
  const DigitArray y(c, digits);
  const DigitArray modulus(d, digits);
  DigitArray a;
  verifier::BnMulMod(a.digits, x.digits, y.digits, modulus.digits, digits);
  BIGNUM *expected = numbers_[3].get();
  const bool passed = BN_mod_mul(expected, Set(0, b), Set(1, c), Set(2, d), ctx_.get()) == 1 &&
                      Equal(a, digits, expected) && a.UntouchedFrom(digits);
  if (!passed) {
    *failure =
        Hex(b) + " × " + Hex(c) + " mod " + Hex(d) + " over " + std::to_string(digits) + " digits";
  }
  return passed;
}

// The record's modulus sets the nominal size (64, 128 or 256 bytes), which
// is the signature's length; the output holds the first 128 bytes of the
// nominal-size result, zero-filled behind a shorter one.
bool CaseRunner::Verify(Random &random, std::string *failure) {
  const uint32_t band = random.Below(100);
  const std::size_t nominal = band < 70 ? 64 : band < 90 ? 128 : 256;
  std::size_t mBytes = nominal;
  // One time in ten the modulus is 0 to 3 bytes shorter than the nominal size. For nominal 64, one
  // time in five it may be any length up to 64.
  if (random.OneIn(10)) mBytes -= random.Below(4);
  if (nominal == 64 && random.OneIn(5)) mBytes = Length(random, 64);
  Bytes m;
  Bytes e;
  Bytes s;
  Modulus(random, &m, mBytes, !random.OneIn(8));
  Exponent(random, &e, mBytes);
  AroundModulus(random, &s, m, nominal);
  // The signature is exactly the nominal size, zero-filled in front.
  Bytes signature;
  signature.length = nominal;
  // AroundModulus returns at most `nominal` bytes, so the zero fill is never negative.
  std::memset(signature.data, 0, nominal - s.length);
  std::memcpy(signature.data + nominal - s.length, s.data, s.length);

  const auto record = PublicKeyRecord(std::vector<uint8_t>(m.data, m.data + m.length),
                                      std::vector<uint8_t>(e.data, e.data + e.length));
  uint8_t output[verifier::kVerifyOutputSize + 8];
  std::memset(output, 0xEE, sizeof output);
  uint32_t outputLength = 0;
  const int32_t result = verifier::VerifyWithRecord(
      record.data(), signature.data, static_cast<uint32_t>(nominal), output, &outputLength);

  uint8_t want[sizeof output];
  std::memset(want, 0xEE, sizeof want);
  // A signature not below the modulus must return this code and leave the whole output buffer at
  // 0xEE.
  int32_t wantResult = 1025;
  if (Compare(s, m) < 0) {
    wantResult = 0;
    BIGNUM *expected = numbers_[3].get();
    uint8_t block[256];
    if (BN_mod_exp(expected, Set(0, s), Set(1, e), Set(2, m), ctx_.get()) != 1 ||
        BN_bn2binpad(expected, block, static_cast<int>(nominal)) < 0) {
      *failure = "OpenSSL failed";
      return false;
    }
    std::memset(want, 0, verifier::kVerifyOutputSize);
    // For a 64-byte nominal size, the 64-byte result fills the front of the output and the rest
    // stays zero.
    std::memcpy(want, block, std::min<std::size_t>(nominal, verifier::kVerifyOutputSize));
  }
  // The output length must equal kVerifyOutputSize even on refusal. The comparison covers the 8
  // bytes past the output as well, and they must still be 0xEE.
  const bool passed = result == wantResult && outputLength == verifier::kVerifyOutputSize &&
                      std::memcmp(output, want, sizeof output) == 0;
  if (!passed) {
    *failure = "signature " + Hex(signature) + " exponent " + Hex(e) + " modulus " + Hex(m) +
               ": result " + std::to_string(result) + ", expected " + std::to_string(wantResult);
  }
  return passed;
}

}  // namespace vexa::test::differential
