/*
 * Tests EncodePublicKeyDer, which takes a public-key record built by PublicKeyRecord and writes
 * its modulus and exponent as a DER SEQUENCE of two minimal INTEGERs. It also tests the element
 * helpers behind it. NewRawElement copies bytes into a DerElement, EncodeTlv and EncodeInteger
 * wrap an element in tag and length, and EncodeSequence concatenates a linked list under tag 0x30.
 * LengthOctetCount sizes lengths, and StripLeadingZeros trims a field. Buffers are prefilled with
 * 0xEE and lengths with 0xFFFFFFFF, so any write outside the encoding, or any write on a refusal
 * (-1), is visible.
 */
#include "verifier/der_encode.h"

#include <gtest/gtest.h>

#include "key_record.h"
#include "keys/key_records.h"
#include "test_numbers.h"

namespace vexa::verifier {
namespace {

using test::Concat;
using test::FromHex;
using test::NumberSource;
using test::PublicKeyRecord;
using test::ToHex;

// The field length passed to the encoder, taken from the record's modulus field size.
constexpr uint32_t kField = keys::public_record::kModulusSize;

std::vector<uint8_t> Encode(const std::vector<uint8_t> &record) {
  std::vector<uint8_t> out(kMaxPublicKeyDer + 8, 0xEE);
  uint32_t length = 0xFFFFFFFF;
  EXPECT_EQ(EncodePublicKeyDer(record.data(), out.data(), &length, kField, kMaxPublicKeyDer), 0);
  EXPECT_EQ(out[length], 0xEE) << "wrote past the encoding";
  out.resize(length);
  return out;
}

// A set top bit forces the encoder to add a 0x00 sign octet.
std::vector<uint8_t> TopBitModulus(std::size_t bytes, uint64_t seed) {
  NumberSource source(seed);
  auto modulus = source.Bytes(bytes);
  modulus[0] |= 0x80;
  return modulus;
}

TEST(EncodePublicKeyDerTest, Encodes1024BitKeyIn140Bytes) {
  const auto modulus = TopBitModulus(128, 30);
  const auto der = Encode(PublicKeyRecord(modulus, {0x01, 0x00, 0x01}, 1024));
  ASSERT_EQ(der.size(), 140u);
  // 30 81 89 declares 137 content bytes: 02 81 81 (3) + 00 + 128 modulus bytes + 02 03 01 00 01
  // (5).
  EXPECT_EQ(der, Concat({FromHex("30 81 89 02 81 81 00"), modulus, FromHex("02 03 01 00 01")}));
}

TEST(EncodePublicKeyDerTest, Encodes2048BitKeyIn270Bytes) {
  const auto modulus = TopBitModulus(256, 31);
  const auto der = Encode(PublicKeyRecord(modulus, {0x01, 0x00, 0x01}, 2048));
  ASSERT_EQ(der.size(), 270u);
  // 0x010A = 266 content bytes = 4 + 1 + 256 + 5, and 0x0101 = 257 is the sign octet plus the
  // modulus.
  EXPECT_EQ(der,
            Concat({FromHex("30 82 01 0A 02 82 01 01 00"), modulus, FromHex("02 03 01 00 01")}));
}

TEST(EncodePublicKeyDerTest, LongestRecordFillsTheMaximumLength) {
  const auto der = Encode(PublicKeyRecord(TopBitModulus(256, 32), TopBitModulus(256, 33)));
  // Each 256-byte top-bit INTEGER takes 4 header bytes + 1 sign octet + 256 bytes = 261. 2 × 261 =
  // 522 = 0x20A content bytes plus a 4-byte header gives 526 bytes, the longest encoding. The
  // second INTEGER therefore starts at offset 4 + 261.
  ASSERT_EQ(der.size(), kMaxPublicKeyDer);
  EXPECT_EQ(ToHex(der.data(), 9), "3082020a0282010100");
  EXPECT_EQ(ToHex(der.data() + 4 + 261, 5), "0282010100");
}

TEST(EncodePublicKeyDerTest, SignOctetOnlyBeforeATopBitAndLeadingZerosStripped) {
  // First significant byte 0x7F: no 0x00 octet; exponent 3: INTEGER 02 01 03;
  // the zeros in front of both values in their fields never appear.
  std::vector<uint8_t> modulus(100, 0x55);
  modulus[0] = 0x7F;
  const auto der = Encode(PublicKeyRecord(modulus, {0x03}));
  // 0x64 = 100 modulus bytes. 0x69 = 105 = 2 + 100 + 3, so the sequence fits a short-form length.
  EXPECT_EQ(der, Concat({FromHex("30 69 02 64"), modulus, FromHex("02 01 03")}));
}

TEST(EncodePublicKeyDerTest, BitCountFieldHasNoEffect) {
  const auto modulus = TopBitModulus(128, 34);
  // The record's bit count field is ignored; only the modulus and exponent bytes shape the
  // encoding.
  EXPECT_EQ(Encode(PublicKeyRecord(modulus, {0x01, 0x00, 0x01}, 1024)),
            Encode(PublicKeyRecord(modulus, {0x01, 0x00, 0x01}, 0xDEADBEEF)));
}

TEST(EncodePublicKeyDerTest, NullOutStoresOnlyTheLength) {
  const auto record = PublicKeyRecord(TopBitModulus(128, 35), {0x01, 0x00, 0x01});
  uint32_t length = 0;
  // With a null output and capacity 0, the call still succeeds and acts as a size query.
  EXPECT_EQ(EncodePublicKeyDer(record.data(), nullptr, &length, kField, 0), 0);
  EXPECT_EQ(length, 140u);
}

TEST(EncodePublicKeyDerTest, RefusalsWriteNothing) {
  const auto modulus = TopBitModulus(128, 36);
  struct Refusal {
    const char *what;
    std::vector<uint8_t> record;
    uint32_t fieldLength;
    uint32_t capacity;
  };
  // Capacity 139 is one byte short of the 140 this record needs. An empty vector leaves a field
  // all zero, and a zero value has no encoding here.
  const Refusal refusals[] = {
      {"all-zero modulus", PublicKeyRecord({}, {0x01, 0x00, 0x01}), kField, kMaxPublicKeyDer},
      {"all-zero exponent", PublicKeyRecord(modulus, {}), kField, kMaxPublicKeyDer},
      {"capacity one short", PublicKeyRecord(modulus, {0x01, 0x00, 0x01}), kField, 139},
      {"field longer than the record's", PublicKeyRecord(modulus, {0x01}), kField + 1,
       kMaxPublicKeyDer},
  };
  for (const Refusal &refusal : refusals) {
    std::vector<uint8_t> out(kMaxPublicKeyDer, 0xEE);
    uint32_t length = 0xFFFFFFFF;
    EXPECT_EQ(EncodePublicKeyDer(refusal.record.data(), out.data(), &length, refusal.fieldLength,
                                 refusal.capacity),
              -1)
        << refusal.what;
    EXPECT_EQ(length, 0xFFFFFFFFu) << refusal.what;
    EXPECT_EQ(out, std::vector<uint8_t>(kMaxPublicKeyDer, 0xEE)) << refusal.what;
  }
  uint32_t length = 0xFFFFFFFF;
  EXPECT_EQ(EncodePublicKeyDer(nullptr, nullptr, &length, kField, 0), -1);
  EXPECT_EQ(length, 0xFFFFFFFFu);
}

TEST(LengthOctetCountTest, ShortFormBelow128AndFewestLongFormOctetsAbove) {
  // Lengths up to 0x7F take one short-form octet. Above that the count is one octet plus the
  // length's significant bytes, so 0x100 takes 3 and 0xFFFFFFFF takes 5.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 1},      {0x7F, 1},    {0x80, 2},     {0xFF, 2},      {0x100, 3},
      {0xFFFF, 3}, {0x10000, 4}, {0xFFFFFF, 4}, {0x1000000, 5}, {0xFFFFFFFF, 5},
  };
  for (const auto &[length, count] : cases) {
    EXPECT_EQ(LengthOctetCount(length), count) << std::hex << length;
  }
}

TEST(DerElementTest, RawElementCopiesItsBytes) {
  const auto bytes = FromHex("01 02 03 04 05 06 07 08 09");
  DerElement *raw = nullptr;
  ASSERT_EQ(NewRawElement(bytes.data(), 9, &raw), 0);
  EXPECT_EQ(std::vector<uint8_t>(raw->data, raw->data + raw->length), bytes);
  EXPECT_NE(raw->data, bytes.data());
  // These are the field values a fresh raw element starts with.
  EXPECT_EQ(raw->unusedBits, 1u);
  EXPECT_EQ(raw->state, 0u);
  EXPECT_EQ(raw->tagNumber, 2u);
  EXPECT_EQ(raw->next, nullptr);
  EXPECT_EQ(raw->reserved, 0u);
  FreeElementList(raw);

  // An empty input still yields an element, with null data and zero length.
  ASSERT_EQ(NewRawElement(nullptr, 0, &raw), 0);
  EXPECT_EQ(raw->data, nullptr);
  EXPECT_EQ(raw->length, 0u);
  FreeElementList(raw);
}

TEST(DerElementTest, TlvLeavesRoomForBitStringAndSignOctets) {
  const auto bytes = FromHex("80 01 02");
  DerElement *raw = nullptr;
  ASSERT_EQ(NewRawElement(bytes.data(), 3, &raw), 0);
  struct TlvCase {
    uint8_t tag;
    const char *header;
    uint32_t tagNumber;
  };
  const TlvCase cases[] = {
      {0x03, "030403", 3},   // BIT STRING: unused-bits octet (3 bytes: 3 mod 8)
      {0x02, "020400", 2},   // INTEGER with top bit: 0x00 octet
      {0x04, "0403", 4},     // OCTET STRING: nothing added
      {0xA0, "a003", 0xA0},  // tag with bit 7 set keeps the whole octet as its number
  };
  for (const TlvCase &test : cases) {
    DerElement *encoded = nullptr;
    uint8_t *contentAt = nullptr;
    ASSERT_EQ(EncodeTlv(raw, test.tag, &encoded, &contentAt), 0);
    // contentAt points at the raw bytes inside the new element, so everything before it, including
    // any added octet, counts as header.
    const auto header = static_cast<std::size_t>(contentAt - encoded->data);
    EXPECT_EQ(ToHex(encoded->data, header), test.header);
    EXPECT_EQ(encoded->length, header + 3);
    EXPECT_EQ(encoded->state, 2u);
    EXPECT_EQ(encoded->tagNumber, test.tagNumber);
    EXPECT_EQ(encoded->unusedBits, 0u);
    FreeElementList(encoded);
  }
  FreeElementList(raw);
}

TEST(DerElementTest, SequenceConcatenatesTheListInOrder) {
  const auto first = FromHex("05");
  const auto second = FromHex("80 06");
  DerElement *raw1 = nullptr;
  DerElement *raw2 = nullptr;
  ASSERT_EQ(NewRawElement(first.data(), 1, &raw1), 0);
  ASSERT_EQ(NewRawElement(second.data(), 2, &raw2), 0);
  DerElement *list = nullptr;
  ASSERT_EQ(EncodeInteger(raw1, &list), 0);
  // Passing &list->next chains the second INTEGER after the first.
  ASSERT_EQ(EncodeInteger(raw2, &list->next), 0);
  // The raw elements are freed before encoding the sequence, so the sequence bytes must come from
  // the list's own copies.
  FreeElementList(raw1);
  FreeElementList(raw2);
  DerElement *sequence = nullptr;
  ASSERT_EQ(EncodeSequence(list, &sequence), 0);
  // The bytes split as 30 08, then 02 01 05, then 02 03 00 80 06. The 0x00 is added because 0x80
  // has its top bit set.
  EXPECT_EQ(ToHex(sequence->data, sequence->length), "30080201050203008006");
  EXPECT_EQ(sequence->tagNumber, 16u);
  FreeElementList(list);
  FreeElementList(sequence);
}

TEST(StripLeadingZerosTest, CountsAndCopiesTheSignificantBytes) {
  const auto field = FromHex("00 00 00 0A 00 0B");
  uint32_t length = 0;
  uint8_t copy[6] = {};
  // Only leading zeros go, so the inner 00 of 0A 00 0B stays.
  StripLeadingZeros(field.data(), 6, copy, &length);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(ToHex(copy, 3), "0a000b");
  // The first two bytes are all zero, which gives length 0. A null copy target writes nothing but
  // the count is still stored.
  StripLeadingZeros(field.data(), 2, nullptr, &length);
  EXPECT_EQ(length, 0u);
  StripLeadingZeros(field.data(), 0, nullptr, &length);
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace vexa::verifier
