// The RSA public block and VEXA_Verify with a caller's record: result codes,
// where the result lands in the output, what is written on each path, and
// the trace lines. Values are checked against OpenSSL elsewhere; here the
// expected block comes from BnPowMod on the same numbers.
#include <gtest/gtest.h>

#include "key_record.h"
#include "test_numbers.h"
#include "trace_recorder.h"
#include "verifier/bignum.h"
#include "verifier/rsa_public.h"
#include "verifier/verify.h"
#include "vexa_tk.h"

namespace vexa::verifier {
namespace {

using test::Concat;
using test::NewNumber;
using test::NumberSource;
using test::PublicKeyRecord;
using test::RsaPublicKeyDer;

// The public exponent 65537 in big-endian form; kUntouched marks output bytes that no call has
// written.
const std::vector<uint8_t> kF4 = {0x01, 0x00, 0x01};
constexpr uint8_t kUntouched = 0xEE;

// s^e mod n as `bytes` big-endian bytes.
std::vector<uint8_t> PowModBytes(const std::vector<uint8_t> &s, const std::vector<uint8_t> &e,
                                 const std::vector<uint8_t> &n, std::size_t bytes) {
  auto sN = NewNumber();
  auto eN = NewNumber();
  auto nN = NewNumber();
  // Each operand is parsed into a full-size BigNum, and BnPowMod reads the exponent and modulus
  // over kBnDigits digits, so leading zero digits are part of every run.
  BnFromBytes(sN.data(), kBnDigits, s.data(), s.size());
  BnFromBytes(eN.data(), kBnDigits, e.data(), e.size());
  BnFromBytes(nN.data(), kBnDigits, n.data(), n.size());
  auto r = NewNumber();
  BnPowMod(r.data(), sN.data(), eN.data(), kBnDigits, nN.data(), kBnDigits);
  std::vector<uint8_t> out(bytes);
  // The result is written as exactly `bytes` big-endian bytes, zero-filled in front.
  BnToBytes(out.data(), bytes, r.data(), kBnDigits);
  return out;
}

// Holds all of the state a VEXA_Verify call can leave behind, so each test can check which parts
// were written.
struct VerifyRun {
  int32_t result;
  std::vector<uint8_t> output;
  uint32_t outputLength;
  std::vector<std::string> trace;
};

VerifyRun RunVerify(const std::vector<uint8_t> &record, const std::vector<uint8_t> &signature) {
  test::TraceRecorder trace;
  // The output is prefilled with kUntouched and the length with 0xFFFFFFFF, so an unwritten field
  // keeps a recognisable value.
  VerifyRun run{0, std::vector<uint8_t>(128, kUntouched), 0xFFFFFFFF, {}};
  run.result =
      VEXA_Verify(nullptr, "unused", 7, record.data(), signature.data(),
                  static_cast<uint32_t>(signature.size()), run.output.data(), &run.outputLength);
  // The trace is read after the call, while the recorder is still in scope.
  run.trace = trace.Texts();
  return run;
}

// Tests expect both lines on success and also on the 1030 and 1025 results; only the
// unencodable-record case stops after the first line.
const std::vector<std::string> kBothLines = {"======>VEXA_Verify starting",
                                             "======>VEXA_Verify succeed"};

struct LayoutCase {
  const char *what;
  std::size_t modulusBytes;
  std::size_t signatureBytes;
};

// Each signature is the modulus-length value with zeros in front up to signatureBytes; for
// example, a 125-byte modulus gets 3 zero bytes and a 128-byte signature.
TEST(VerifyTest, ResultBlockIsPlacedByTheNominalKeySize) {
  const LayoutCase cases[] = {
      {"1024-bit key: the whole block", 128, 128},
      {"2048-bit key: the first half of the block", 256, 256},
      {"1000-bit modulus: right-aligned in 128 bytes", 125, 128},
      {"512-bit key: the block, then zeros", 64, 64},
      {"60-byte modulus: right-aligned in 64 bytes, then zeros", 60, 64},
  };
  NumberSource source(60);
  for (const LayoutCase &test : cases) {
    auto modulus = source.Modulus(test.modulusBytes, true);
    auto signature = Concat({std::vector<uint8_t>(test.signatureBytes - test.modulusBytes, 0),
                             source.BelowModulus(modulus)});
    const VerifyRun run = RunVerify(PublicKeyRecord(modulus, kF4), signature);
    ASSERT_EQ(run.result, 0) << test.what;
    // The reported length is 128 for every key size.
    EXPECT_EQ(run.outputLength, 128u) << test.what;
    EXPECT_EQ(run.trace, kBothLines);
    auto block = PowModBytes(signature, kF4, modulus, test.signatureBytes);
    // The expected block is computed over signatureBytes bytes and then fitted to the 128-byte
    // output.
    block.resize(128, 0);  // the 2048-bit block is cut, the 512-bit one zero-extended
    EXPECT_EQ(run.output, block) << test.what;
  }
}

// A 1024-bit key rejects 127, 129 and 64 bytes, and a 2048-bit key rejects 128; the length is
// still set to 128, but the output keeps its fill.
TEST(VerifyTest, SignatureOfTheWrongLengthIs1030) {
  NumberSource source(61);
  const auto modulus1024 = source.Modulus(128, true);
  const auto modulus2048 = source.Modulus(256, true);
  const std::pair<const std::vector<uint8_t> *, std::size_t> cases[] = {
      {&modulus1024, 127}, {&modulus1024, 129}, {&modulus1024, 64}, {&modulus2048, 128}};
  for (const auto &[modulus, length] : cases) {
    const VerifyRun run =
        RunVerify(PublicKeyRecord(*modulus, kF4), std::vector<uint8_t>(length, 1));
    EXPECT_EQ(run.result, kRsaInputLengthMismatch) << length;
    EXPECT_EQ(run.outputLength, 128u);
    EXPECT_EQ(run.output, std::vector<uint8_t>(128, kUntouched));
    EXPECT_EQ(run.trace, kBothLines);
  }
}

TEST(VerifyTest, SignatureNotBelowTheModulusIs1025) {
  NumberSource source(62);
  const auto modulus = source.Modulus(128, true);
  auto above = modulus;
  above[127] = static_cast<uint8_t>(above[127] + 1);  // odd, so no carry
  // A 60-byte modulus takes 64-byte signatures; a non-zero top digit makes
  // the value larger than the modulus, however its low digits compare.
  const auto short60 = source.Modulus(60, true);
  const auto topDigitSet = Concat({{0, 0, 0, 1}, std::vector<uint8_t>(60, 0)});
  // The signature values are equal to the modulus, one above it, all 0xFF, and a 64-byte value
  // whose first digit is non-zero for a 60-byte modulus.
  const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> cases[] = {
      {modulus, modulus},
      {modulus, above},
      {modulus, std::vector<uint8_t>(128, 0xFF)},
      {short60, topDigitSet},
  };
  for (const auto &[n, signature] : cases) {
    const VerifyRun run = RunVerify(PublicKeyRecord(n, kF4), signature);
    EXPECT_EQ(run.result, kRsaInputNotBelowModulus) << n.size();
    EXPECT_EQ(run.outputLength, 128u);
    EXPECT_EQ(run.output, std::vector<uint8_t>(128, kUntouched));
    EXPECT_EQ(run.trace, kBothLines);
  }
}

// 0^e is 0 for any e ≥ 1, so the whole block comes back as zeros.
TEST(VerifyTest, ZeroSignatureGivesZeroBlock) {
  NumberSource source(63);
  const VerifyRun run =
      RunVerify(PublicKeyRecord(source.Modulus(128, true), kF4), std::vector<uint8_t>(128, 0));
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, std::vector<uint8_t>(128, 0));
}

TEST(VerifyTest, UnencodableRecordIsMinus6AndWritesNothing) {
  NumberSource source(64);
  // The first record has an empty exponent and the second an empty modulus.
  const std::vector<uint8_t> records[] = {
      PublicKeyRecord(source.Modulus(128, true), {}),
      PublicKeyRecord({}, kF4),
  };
  for (const auto &record : records) {
    const VerifyRun run = RunVerify(record, std::vector<uint8_t>(128, 1));
    EXPECT_EQ(run.result, kVerifyKeyNotEncodable);
    // On this path neither the length nor the output is written, and only the starting trace line
    // appears.
    EXPECT_EQ(run.outputLength, 0xFFFFFFFFu);
    EXPECT_EQ(run.output, std::vector<uint8_t>(128, kUntouched));
    EXPECT_EQ(run.trace, std::vector<std::string>{"======>VEXA_Verify starting"});
  }
}

// The records differ only in the bit-count field, 1024 against 512, and give equal blocks, so the
// layout follows the modulus bytes alone.
TEST(VerifyTest, BitCountFieldIsIgnored) {
  NumberSource source(65);
  const auto modulus = source.Modulus(128, true);
  const auto signature = source.BelowModulus(modulus);
  const VerifyRun right = RunVerify(PublicKeyRecord(modulus, kF4, 1024), signature);
  const VerifyRun wrong = RunVerify(PublicKeyRecord(modulus, kF4, 512), signature);
  EXPECT_EQ(right.result, 0);
  EXPECT_EQ(wrong.result, 0);
  EXPECT_EQ(wrong.output, right.output);
}

TEST(VerifyTest, RecordWithTheLongestEncodingIsVerified) {
  NumberSource source(66);
  const auto modulus = source.Modulus(256, true);
  // A 256-byte exponent with its top bit set is the largest exponent a 2048-bit record can carry.
  auto exponent = source.Bytes(256);
  exponent[0] |= 0x80;
  const auto signature = source.BelowModulus(modulus);
  const VerifyRun run = RunVerify(PublicKeyRecord(modulus, exponent), signature);
  ASSERT_EQ(run.result, 0);
  auto block = PowModBytes(signature, exponent, modulus, 256);
  // As in every 2048-bit case, only the first 128 bytes of the block reach the output.
  block.resize(128);
  EXPECT_EQ(run.output, block);
}

TEST(RsaPublicRawTest, UndecodableKeyIsOneAndWritesNothing) {
  const std::vector<uint8_t> der = {0x30, 0x03, 0x02, 0x01, 0x05};  // no exponent
  std::vector<uint8_t> output(128, kUntouched);
  const uint32_t outputLength = 128;
  const std::vector<uint8_t> signature(64, 0);
  EXPECT_EQ(RsaPublicRaw(output.data(), &outputLength, signature.data(), 64, der.data(),
                         static_cast<uint32_t>(der.size())),
            kRsaKeyNotDecodable);
  EXPECT_EQ(output, std::vector<uint8_t>(128, kUntouched));
}

// For each requested length, bytes below both 256 and the copy count come from the block, bytes
// from 256 up to the count are zeros, and the rest keep their fill.
TEST(RsaPublicRawTest, CopiesAsManyBytesAsAskedUpToTheBlockBuffer) {
  NumberSource source(67);
  const auto modulus = source.Modulus(256, true);
  const auto der = RsaPublicKeyDer(modulus, {0x03});
  const auto signature = source.BelowModulus(modulus);
  const auto block = PowModBytes(signature, {0x03}, modulus, 256);
  for (uint32_t asked : {0u, 1u, 200u, 256u, 319u, 400u}) {
    std::vector<uint8_t> output(400, kUntouched);
    ASSERT_EQ(RsaPublicRaw(output.data(), &asked, signature.data(), 256, der.data(),
                           static_cast<uint32_t>(der.size())),
              0);
    // At most 319 bytes are copied; for a request of 400, bytes 0–255 hold the block, 256–318 are
    // zeros and 319–399 are untouched.
    const std::size_t copied = asked < 319 ? asked : 319;
    for (std::size_t i = 0; i < 400; ++i) {
      const uint8_t expected = i < 256 && i < copied ? block[i] : i < copied ? 0 : kUntouched;
      ASSERT_EQ(output[i], expected) << "asked " << asked << ", byte " << i;
    }
  }
}

TEST(RsaPublicBlockTest, ZeroModulusOrOverlongInputIs1025) {
  // Zero-initialising the key leaves the modulus all zeros, so no input can be below it.
  SoftPublicKey key{};
  key.bits = 1024;
  // The exponent 3 sits in the last byte of the big-endian field.
  key.exponent[kSoftKeyFieldSize - 1] = 3;
  std::vector<uint8_t> input(128, 0);
  std::vector<uint8_t> output(319, kUntouched);
  uint32_t outputLength = 0xFFFFFFFF;
  EXPECT_EQ(RsaPublicBlock(output.data(), &outputLength, input.data(), 128, key),
            kRsaInputNotBelowModulus);

  // A value with bytes in front of the 324 a BigNum holds.
  key.modulus[0] = 0xFF;
  input.assign(400, 0);
  input[0] = 1;
  EXPECT_EQ(RsaPublicBlock(output.data(), &outputLength, input.data(), 400, key),
            kRsaInputNotBelowModulus);
  // Neither the length nor the output is written when the input is rejected.
  EXPECT_EQ(outputLength, 0xFFFFFFFFu);
  EXPECT_EQ(output, std::vector<uint8_t>(319, kUntouched));
}

}  // namespace
}  // namespace vexa::verifier
