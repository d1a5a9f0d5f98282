// VEXA_GetPublicKey against the test module: the public half of a key pair
// read from its private-key object into a PublicKeyRecord.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/pin_cache.h"
#include "key_token_test.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A filler byte, so that positions the export leaves alone can be told from those it writes.
constexpr uint8_t kCallerByte = 0x5A;

using Record = std::vector<uint8_t>;

Record Filled(uint8_t value) { return Record(kPublicRecordSize, value); }

// The range is half-open: it takes bytes from through to minus one.
Record Slice(const Record &record, std::size_t from, std::size_t to) {
  return Record(record.begin() + from, record.begin() + to);
}

using GetPublicKeyTest = KeyTokenTest;

// The fields are right-aligned. The 128-byte modulus ends at byte 260, so it starts at 260 - 128 =
// 132. The 3-byte exponent ends at 516, so it starts at 513. The first four bytes hold the bit
// count.
TEST_F(GetPublicKeyTest, FillsAZeroedRecordFromThePrivateKey) {
  Record record = Filled(0);

  ASSERT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()), 0);

  Record expected = Filled(0);
  std::copy(kBits1024.begin(), kBits1024.end(), expected.begin());
  std::copy(modulus_.begin(), modulus_.end(), expected.begin() + 132);
  std::copy(exponent_.begin(), exponent_.end(), expected.begin() + 513);
  EXPECT_EQ(record, expected);
  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_Login", "C_FindObjectsInit",
                                       "C_FindObjects", "C_FindObjectsFinal", "C_GetAttributeValue",
                                       "C_Logout", "C_CloseSession"));
  // The login uses the cached PIN "1234"; EmptyPinCacheFindsNothing shows what an empty cache
  // sends.
  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("user=CKU_USER, pin[4]=\"1234\"")));
  // Class 3 is CKO_PRIVATE_KEY, so the public half is read from the private-key object.
  EXPECT_THAT(Module().Calls("C_FindObjectsInit"),
              ElementsAre(HasSubstr("template=[" + NumberAttribute("CKA_CLASS", 3) +
                                    ", CKA_ID[3]=\"k01\"]")));
  EXPECT_THAT(Module().Calls("C_FindObjects"), ElementsAre(HasSubstr("max=10")));
  EXPECT_THAT(
      Module().Calls("C_GetAttributeValue"),
      ElementsAre(HasSubstr("template=[CKA_MODULUS[128]=buf, CKA_PUBLIC_EXPONENT[128]=buf]")));
  EXPECT_TRUE(Trace().Events().empty());
  ExpectCleanModule();
}

// Only the three fields are written; bytes 4 to 131 and 260 to 512 keep the caller's byte.
TEST_F(GetPublicKeyTest, KeepsTheCallersOtherBytes) {
  Record record = Filled(kCallerByte);

  ASSERT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()), 0);

  EXPECT_EQ(Slice(record, 0, 4), kBits1024);
  EXPECT_EQ(Slice(record, 4, 132), Record(128, kCallerByte));
  EXPECT_EQ(Slice(record, 132, 260), modulus_);
  EXPECT_EQ(Slice(record, 260, 513), Record(253, kCallerByte));
  EXPECT_EQ(Slice(record, 513, 516), exponent_);
}

TEST_F(GetPublicKeyTest, UnknownIdentifierLeavesTheRecord) {
  Record record = Filled(kCallerByte);

  // -7 is the same code a failed C_FindObjects gives, and the record stays untouched.
  EXPECT_EQ(VEXA_GetPublicKey(nullptr, "nokey", 0, record.data()), -7);

  EXPECT_EQ(record, Filled(kCallerByte));
  ExpectCleanModule();
}

// Without the PIN the private key is hidden; the failed login shows only as
// a search that finds nothing.
TEST_F(GetPublicKeyTest, EmptyPinCacheFindsNothing) {
  // With the cache wiped, the login is sent with an empty PIN and refused. The export goes on to
  // search, finds no visible private key, and returns the search code, not a login code.
  binding::Pins().Wipe();
  Record record = Filled(kCallerByte);

  EXPECT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()), -7);

  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("pin[0]=")));
  EXPECT_EQ(record, Filled(kCallerByte));
  ExpectCleanModule();
}

TEST_F(GetPublicKeyTest, ModulusLongerThan128BytesIsRefused) {
  AddKey(CKO_PRIVATE_KEY, "k2048", Pattern(256, 0xC3), exponent_);
  Record record = Filled(kCallerByte);

  // -8 is the C_GetAttributeValue step's code; nothing is copied into the record.
  EXPECT_EQ(VEXA_GetPublicKey(nullptr, "k2048", 0, record.data()), -8);

  EXPECT_EQ(record, Filled(kCallerByte));
  ExpectCleanModule();
}

// Keys of another shape: the lengths the module reports place the values.
struct Shape {
  const char *name;
  Bytes modulus;
  Bytes exponent;
  // In these rows the window is the exponent's length, but never under 3 bytes. The exponent sits
  // at the window's end with zeros in front: {0x03} is written as 00 00 03 at 513 to 515.
  std::size_t exponentWindow;  // bytes written at the end of the exponent field
  Bytes bits;                  // the record's first four bytes
};

void PrintTo(const Shape &shape, std::ostream *os) { *os << shape.name; }

class GetPublicKeyShape : public KeyTokenTest, public ::testing::WithParamInterface<Shape> {};

// Worked example for modulus_of_64_bytes: modulusStart is 260 - 64 = 196. Bytes 4 to 195 keep the
// caller's byte, and bits reads 00 02 00 00, little-endian 512 = 64 * 8.
TEST_P(GetPublicKeyShape, PlacesTheValuesRightAligned) {
  const Shape &shape = GetParam();
  AddKey(CKO_PRIVATE_KEY, "shape", shape.modulus, shape.exponent);
  Record record = Filled(kCallerByte);

  ASSERT_EQ(VEXA_GetPublicKey(nullptr, "shape", 0, record.data()), 0);

  const std::size_t modulusStart = 260 - shape.modulus.size();
  const std::size_t exponentStart = 516 - shape.exponentWindow;
  Bytes window(shape.exponentWindow - shape.exponent.size(), 0x00);
  window.insert(window.end(), shape.exponent.begin(), shape.exponent.end());
  EXPECT_EQ(Slice(record, 0, 4), shape.bits);
  EXPECT_EQ(Slice(record, 4, modulusStart), Record(modulusStart - 4, kCallerByte));
  EXPECT_EQ(Slice(record, modulusStart, 260), shape.modulus);
  EXPECT_EQ(Slice(record, 260, exponentStart), Record(exponentStart - 260, kCallerByte));
  EXPECT_EQ(Slice(record, exponentStart, 516), window);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GetPublicKeyShape,
    ::testing::Values(
        Shape{"stated_shape", Pattern(128, 0xC1), {0x01, 0x00, 0x01}, 3, kBits1024},
        Shape{"exponent_3_in_one_byte", Pattern(128, 0xC1), {0x03}, 3, kBits1024},
        Shape{"exponent_in_two_bytes", Pattern(128, 0xC1), {0x01, 0x01}, 3, kBits1024},
        Shape{"exponent_in_four_bytes", Pattern(128, 0xC1), {0x01, 0x00, 0x00, 0x01}, 4, kBits1024},
        Shape{"exponent_of_128_bytes", Pattern(128, 0xC1), Pattern(128, 0xE1), 128, kBits1024},
        Shape{"modulus_of_64_bytes",
              Pattern(64, 0xC5),
              {0x01, 0x00, 0x01},
              3,
              {0x00, 0x02, 0x00, 0x00}},
        Shape{"modulus_of_one_byte", Bytes{0xC7}, {0x03}, 3, {0x08, 0x00, 0x00, 0x00}}),
    [](const auto &row) { return std::string(row.param.name); });

// When several private keys carry the identifier, the first handle returned decides.
TEST_F(GetPublicKeyTest, FirstOfSeveralKeysDecides) {
  const Bytes other = Pattern(128, 0xD7);
  const CK_OBJECT_HANDLE second = AddKey(CKO_PRIVATE_KEY, kKeyId, other, exponent_);
  Record record = Filled(0);

  ASSERT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()), 0);

  // Which key is first depends on the module's handle order, so the test reads it from the
  // recorded call rather than assuming it.
  const auto find = Module().Calls("C_FindObjects");
  ASSERT_EQ(find.size(), 1u);
  ASSERT_THAT(find[0], HasSubstr("found=2"));
  // 9 is the length of "handles=["; std::stoul stops at the first character that is not a digit.
  const std::size_t list = find[0].find("handles=[") + 9;
  const CK_OBJECT_HANDLE first = std::stoul(find[0].substr(list));
  EXPECT_EQ(Slice(record, 132, 260), first == second ? other : modulus_);
  EXPECT_THAT(Module().Calls("C_GetAttributeValue"),
              ElementsAre(HasSubstr("object=" + std::to_string(first))));
}

}  // namespace
}  // namespace vexa::test
