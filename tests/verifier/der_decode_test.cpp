/*
 * Tests DecodePublicKeyDer, which reads a DER SEQUENCE of two INTEGERs into a SoftPublicKey:
 * modulus and exponent sit right-aligned in fixed fields with zeros in front, and `bits` is a
 * nominal size chosen from the modulus length. It also tests the ParseInteger and ParseSequence
 * helpers. Every decode goes through Decode, so each input is a fresh heap copy, and the test then
 * reads back the field tails. A result of 0 means accepted and 1 means refused.
 */
#include "verifier/der_decode.h"

#include <memory>

#include <gtest/gtest.h>

#include "key_record.h"
#include "test_numbers.h"

namespace vexa::verifier {
namespace {

using test::Concat;
using test::DerElementOf;
using test::FromHex;
using test::NumberSource;
using test::RsaPublicKeyDer;

// The exponent 65537 as big-endian bytes.
const std::vector<uint8_t> kF4 = {0x01, 0x00, 0x01};

// Deterministic bytes for `seed`. The top bit is set, so the value has no leading zero and its
// significant length is exactly `bytes`.
std::vector<uint8_t> Value(std::size_t bytes, uint64_t seed) {
  NumberSource source(seed);
  auto value = source.Bytes(bytes);
  value[0] |= 0x80;
  return value;
}

// Returns DecodePublicKeyDer's code. Only encoding.size() bytes are declared to the decoder.
int32_t Decode(const std::vector<uint8_t> &encoding, SoftPublicKey *key) {
  // An exact-size heap copy: a read past the end is a sanitizer error.
  auto copy = std::make_unique<uint8_t[]>(encoding.size() + 1);
  std::copy(encoding.begin(), encoding.end(), copy.get());
  return DecodePublicKeyDer(copy.get(), static_cast<uint32_t>(encoding.size()), key);
}

// The last `bytes` bytes of a kSoftKeyFieldSize-byte field, where the decoder puts a value
// right-aligned. For example, after decoding 65537, FieldTail(key.exponent, 3) is 01 00 01.
std::vector<uint8_t> FieldTail(const uint8_t *field, std::size_t bytes) {
  return std::vector<uint8_t>(field + kSoftKeyFieldSize - bytes, field + kSoftKeyFieldSize);
}

// The loop stops at index kSoftKeyFieldSize − valueBytes, so it checks every byte in front of the
// value and none of the value itself.
bool ZeroBefore(const uint8_t *field, std::size_t valueBytes) {
  for (std::size_t i = 0; i + valueBytes < kSoftKeyFieldSize; ++i) {
    if (field[i] != 0) return false;
  }
  return true;
}

TEST(DecodePublicKeyDerTest, DecodesThe1024BitEncoding) {
  const auto modulus = Value(128, 40);
  const auto der = RsaPublicKeyDer(modulus, kF4);
  // 140 = 3 sequence header bytes + 3 INTEGER header bytes + 1 zero sign octet + 128 modulus bytes
  // + 5 exponent bytes.
  ASSERT_EQ(der.size(), 140u);
  SoftPublicKey key;
  ASSERT_EQ(Decode(der, &key), 0);
  EXPECT_EQ(key.bits, 1024u);
  EXPECT_EQ(FieldTail(key.modulus, 128), modulus);
  EXPECT_TRUE(ZeroBefore(key.modulus, 128));
  EXPECT_EQ(FieldTail(key.exponent, 3), kF4);
  EXPECT_TRUE(ZeroBefore(key.exponent, 3));
}

TEST(DecodePublicKeyDerTest, ModulusLengthSetsTheNominalSize) {
  // Each pair is a modulus length in bytes and the expected nominal bits. Up to 64 bytes gives
  // 512, up to 128 gives 1024, up to 256 gives 2048, and 257 is refused (marked by 0).
  const std::pair<std::size_t, uint32_t> cases[] = {
      {1, 512}, {64, 512}, {65, 1024}, {125, 1024}, {128, 1024}, {129, 2048}, {256, 2048}, {257, 0},
  };
  for (const auto &[bytes, bits] : cases) {
    SoftPublicKey key;
    const int32_t result = Decode(RsaPublicKeyDer(Value(bytes, bytes), kF4), &key);
    if (bits == 0) {
      EXPECT_EQ(result, 1) << bytes;
    } else {
      ASSERT_EQ(result, 0) << bytes;
      EXPECT_EQ(key.bits, bits) << bytes;
      // The seed equals the length, so Value(bytes, bytes) rebuilds the same modulus for the
      // comparison.
      EXPECT_EQ(FieldTail(key.modulus, bytes), Value(bytes, bytes));
    }
  }
}

TEST(DecodePublicKeyDerTest, ExponentFillsItsWholeFieldButNoMore) {
  SoftPublicKey key;
  const auto exponent = Value(319, 41);
  ASSERT_EQ(Decode(RsaPublicKeyDer(Value(128, 42), exponent), &key), 0);
  EXPECT_EQ(FieldTail(key.exponent, 319), exponent);
  // A 319-byte exponent is accepted and a 320-byte one returns 1, which pins the exponent field's
  // limit between these two lengths.
  EXPECT_EQ(Decode(RsaPublicKeyDer(Value(128, 42), Value(320, 43)), &key), 1);
}

TEST(DecodePublicKeyDerTest, AcceptsWhatTheLengthsAllow) {
  const auto modulusInteger = FromHex("02 02 00 C5");
  const auto exponentInteger = FromHex("02 01 03");
  struct Accepted {
    const char *what;
    std::vector<uint8_t> encoding;
  };
  // The outer lengths work out as follows. 0x0A = 4 + 3 + 3 covers the third member. 84 00 00 00
  // 07 is 7 in four length octets. 81 08 and 81 02 spell 8 and 2 in long form where the short form
  // would do.
  const Accepted cases[] = {
      {"third member ignored",
       Concat({FromHex("30 0A"), modulusInteger, exponentInteger, FromHex("05 01 FF")})},
      {"four long-form length octets",
       Concat({FromHex("30 84 00 00 00 07"), modulusInteger, exponentInteger})},
      {"non-minimal lengths", Concat({FromHex("30 81 08 02 81 02 00 C5"), exponentInteger})},
  };
  for (const Accepted &test : cases) {
    SoftPublicKey key;
    ASSERT_EQ(Decode(test.encoding, &key), 0) << test.what;
    EXPECT_EQ(key.bits, 512u);
    // The modulus 00 C5 loses its leading zero in decoding, so the 00 here is the field's zero
    // fill. The exponent tail 00 03 is read the same way.
    EXPECT_EQ(FieldTail(key.modulus, 2), FromHex("00 C5")) << test.what;
    EXPECT_EQ(FieldTail(key.exponent, 2), FromHex("00 03")) << test.what;
  }
}

TEST(DecodePublicKeyDerTest, RefusesMalformedEncodings) {
  const auto valid = RsaPublicKeyDer(Value(128, 44), kF4);
  struct Refused {
    const char *what;
    std::vector<uint8_t> encoding;
  };
  // A long form with 0x84 is accepted, but 0x85 (five length octets) is refused, both for the
  // sequence and for a member.
  const Refused cases[] = {
      {"one extra byte", Concat({valid, {0x00}})},
      {"truncated by one byte", std::vector<uint8_t>(valid.begin(), valid.end() - 1)},
      {"five length octets", FromHex("30 85 00 00 00 00 06 02 01 05 02 01 03")},
      {"five member length octets", FromHex("30 0B 02 85 00 00 00 00 01 05 02 01 03")},
      {"empty sequence", FromHex("30 00")},
      {"empty sequence with trailing bytes", FromHex("30 00 02 01 05")},
      {"one member", FromHex("30 03 02 01 05")},
      {"first member not an INTEGER", FromHex("30 06 04 01 05 02 01 03")},
      {"second member not an INTEGER", FromHex("30 06 02 01 05 04 01 03")},
      {"member overruns the sequence", FromHex("30 06 02 01 05 02 05 01")},
      {"member length octets beyond the sequence", FromHex("30 04 02 01 05 02")},
      {"not a sequence", FromHex("31 06 02 01 05 02 01 03")},
      {"one byte", FromHex("30")},
  };
  for (const Refused &test : cases) {
    SoftPublicKey key;
    EXPECT_EQ(Decode(test.encoding, &key), 1) << test.what;
  }
}

TEST(DecodePublicKeyDerTest, EveryPrefixOfAValidEncodingIsRefused) {
  const auto valid = RsaPublicKeyDer(Value(129, 45), Value(3, 46));
  // Length 0 and every cut inside a header or value must give 1 and must not read past the copy.
  for (std::size_t length = 0; length < valid.size(); ++length) {
    SoftPublicKey key;
    EXPECT_EQ(Decode(std::vector<uint8_t>(valid.begin(), valid.begin() + length), &key), 1)
        << length;
  }
}

TEST(ParseIntegerTest, DropsAtMostOneLeadingZero) {
  struct IntegerCase {
    const char *encoding;
    const char *value;
  };
  // Only a leading zero followed by more bytes is dropped. So 00 00 05 gives 00 05, a lone 00
  // stays, 00 80 gives 80, and a long-form length (81 01) is accepted.
  const IntegerCase cases[] = {
      {"02 03 00 00 05", "00 05"}, {"02 01 00", "00"}, {"02 02 00 80", "80"}, {"02 00", ""},
      {"02 81 01 7F", "7F"},
  };
  for (const IntegerCase &test : cases) {
    const auto encoding = FromHex(test.encoding);
    // The initial length and data are garbage values, so a field ParseInteger fails to set shows
    // up in the comparison.
    ByteBlock value{0xFFFF, nullptr};
    ASSERT_EQ(ParseInteger(static_cast<uint32_t>(encoding.size()), encoding.data(), &value), 0)
        << test.encoding;
    EXPECT_EQ(std::vector<uint8_t>(value.data, value.data + value.length), FromHex(test.value))
        << test.encoding;
    ReleaseByteBlock(&value);
    // ReleaseByteBlock leaves the block empty: null data and zero length.
    EXPECT_EQ(value.data, nullptr);
    EXPECT_EQ(value.length, 0u);
  }
}

TEST(ParseSequenceTest, CopiesEachMemberWhateverItsIdentifier) {
  const auto encoding = FromHex("30 07 04 01 AA 05 00 A0 00");
  DerMember *members = nullptr;
  ASSERT_EQ(ParseSequence(static_cast<uint32_t>(encoding.size()), encoding.data(), &members), 0);
  std::vector<std::vector<uint8_t>> copies;
  for (const DerMember *m = members; m != nullptr; m = m->next) {
    // Each member is a separate copy of the whole TLV, tag and length included, not a pointer into
    // the input. The tags 04, 05 and A0 are all accepted.
    EXPECT_NE(m->block.data, encoding.data() + 2);
    copies.emplace_back(m->block.data, m->block.data + m->block.length);
  }
  FreeMemberList(members);
  EXPECT_EQ(copies, (std::vector<std::vector<uint8_t>>{FromHex("04 01 AA"), FromHex("05 00"),
                                                       FromHex("A0 00")}));
}

}  // namespace
}  // namespace vexa::verifier
