// VEXA_PublicEncrypt and VEXA_PrivateDecrypt against the test module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/template.h"
#include "key_token_test.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using Record = std::vector<uint8_t>;

// Counts the objects with CKA_TOKEN false, that is session objects, so a test can check that the
// temporary key was destroyed.
std::size_t SessionObjects(const VexaModuleControl &control) {
  const CK_BBOOL sessionObject = CK_FALSE;
  const CK_ATTRIBUTE temporary[] = {
      binding::Attribute::Flag(CKA_TOKEN, sessionObject),
  };
  return control.CountObjects(temporary, binding::CountOf(temporary));
}

class PublicEncryptTest : public KeyTokenTest {
 protected:
  // A null record makes the library use the token's own public key. outputLength_ goes in as the
  // room available and comes back as the length written.
  int32_t Encrypt(const uint8_t *record, const Bytes &data) {
    return VEXA_PublicEncrypt(nullptr, kKeyId, 0, record, data.data(),
                              static_cast<uint32_t>(data.size()), output_, &outputLength_);
  }

  uint8_t output_[256] = {};
  // Starts at 256, which C_Encrypt shows as room=256.
  uint32_t outputLength_ = sizeof output_;
};

TEST_F(PublicEncryptTest, CallersRecordBecomesATemporarySessionKey) {
  const Record record = PublicRecord(1024, modulus_, exponent_);
  const Bytes data = Pattern(20, 0x90);

  ASSERT_EQ(Encrypt(record.data(), data), 0);

  EXPECT_EQ(outputLength_, 128u);
  EXPECT_THAT(CallNames(),
              ElementsAre("C_OpenSession", "C_Login", "C_CreateObject", "C_EncryptInit",
                          "C_Encrypt", "C_DestroyObject", "C_Logout", "C_CloseSession"));
  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("user=CKU_USER, pin[4]=\"1234\"")));
  // In the PKCS#11 numbering, class 2 is CKO_PUBLIC_KEY and key type 0 is CKK_RSA. The template is
  // a non-token object, with the modulus and exponent taken from the caller's record.
  EXPECT_THAT(
      Module().Calls("C_CreateObject"),
      ElementsAre(HasSubstr(
          "template=[" + NumberAttribute("CKA_CLASS", 2) + ", " +
          NumberAttribute("CKA_KEY_TYPE", 0) +
          ", CKA_TOKEN[1]=false, CKA_ENCRYPT[1]=true, CKA_DECRYPT[1]=true, CKA_VERIFY[1]=true, " +
          NumberAttribute("CKA_MODULUS_BITS", 1024) + ", CKA_MODULUS[128]=" + Hex(modulus_) +
          ", CKA_PUBLIC_EXPONENT[3]=0x010001]")));
  EXPECT_THAT(Module().Calls("C_EncryptInit"),
              ElementsAre(HasSubstr("mechanism=CKM_RSA_PKCS, param[0]=null")));
  EXPECT_THAT(Module().Calls("C_Encrypt"),
              ElementsAre(HasSubstr("data[20]=" + Hex(data) + ", encrypted=buf, room=256")));
  // No session object is left over, so the C_DestroyObject in the sequence removed the temporary
  // key.
  EXPECT_EQ(SessionObjects(Control()), 0u);
  ExpectCleanModule();
}

// A short exponent travels as 3 bytes with leading zeros.
TEST_F(PublicEncryptTest, ExponentTravelsAsThreeBytes) {
  // The exponent 0x03 is right-aligned in its field, so the last three bytes are 00 00 03.
  const Record record = PublicRecord(1024, modulus_, {0x03});

  ASSERT_EQ(Encrypt(record.data(), Pattern(20, 0x90)), 0);

  EXPECT_THAT(Module().Calls("C_CreateObject"),
              ElementsAre(HasSubstr("CKA_PUBLIC_EXPONENT[3]=0x000003]")));
}

// A 2048-bit record sends its whole modulus field; data as long as the key
// must be a padded block.
TEST_F(PublicEncryptTest, A2048BitRecordUsesTheWholeModulusField) {
  // 2048 bits is 256 bytes, exactly the modulus field from offset 4 to 259.
  const Bytes modulus = Pattern(256, 0xC9);
  const Record record = PublicRecord(2048, modulus, exponent_);
  const Bytes payload = Pattern(40, 0x90);

  // The block is 1 + 1 + 213 padding + 1 separator + 40 = 256 bytes, one full key length. Only the
  // 40-byte payload reaches C_Encrypt.
  ASSERT_EQ(Encrypt(record.data(), Block(0x00, 0x02, NonZero(213), payload)), 0);

  EXPECT_THAT(Module().Calls("C_CreateObject"),
              ElementsAre(HasSubstr(NumberAttribute("CKA_MODULUS_BITS", 2048) +
                                    ", CKA_MODULUS[256]=" + Hex(modulus))));
  EXPECT_THAT(Module().Calls("C_Encrypt"), ElementsAre(HasSubstr("data[40]=" + Hex(payload))));
}

struct Input {
  const char *name;
  Bytes data;
  // The export's return code for this input.
  int32_t expected;
  // Empty for the refused cases.
  Bytes encrypted;  // what reaches C_Encrypt when the call succeeds
};

void PrintTo(const Input &input, std::ostream *os) { *os << input.name; }

class PublicEncryptInput : public PublicEncryptTest, public ::testing::WithParamInterface<Input> {};

TEST_P(PublicEncryptInput, UnwrapsFullLengthBlocksOnly) {
  const Input &input = GetParam();
  const Record record = PublicRecord(1024, modulus_, exponent_);

  EXPECT_EQ(Encrypt(record.data(), input.data), input.expected);

  if (input.expected == 0) {
    EXPECT_THAT(Module().Calls("C_Encrypt"),
                ElementsAre(HasSubstr("data[" + std::to_string(input.encrypted.size()) +
                                      "]=" + Hex(input.encrypted))));
  } else {
    // Refused input produces no module calls at all.
    EXPECT_TRUE(Module().Journal().empty()) << "refused before any session";
  }
}

// A type 02 block of 1+1+100+1+25 = 128 bytes gives up its 25-byte payload, and so does a type 01
// block. A full 128 bytes without padding is refused, and so is a block with only 7 padding bytes
// (1+1+7+1+118 = 128). 100 bytes are shorter than the key and pass unchanged; 257 bytes are over
// the buffer.
INSTANTIATE_TEST_SUITE_P(
    Data, PublicEncryptInput,
    ::testing::Values(Input{"type02_block", Block(0x00, 0x02, NonZero(100), Pattern(25, 0x90)), 0,
                            Pattern(25, 0x90)},
                      Input{"type01_block", Block(0x00, 0x01, Bytes(100, 0xFF), Pattern(25, 0x90)),
                            0, Pattern(25, 0x90)},
                      Input{"unpadded_full_length", Pattern(128, 0x90), -23, {}},
                      Input{"type02_seven_padding_bytes",
                            Block(0x00, 0x02, NonZero(7), Pattern(118, 0x90)),
                            -23,
                            {}},
                      Input{"hundred_bytes_unchanged", Pattern(100, 0x90), 0, Pattern(100, 0x90)},
                      Input{"over_the_working_buffer", Pattern(257, 0x90), -28, {}}),
    [](const auto &row) { return std::string(row.param.name); });

// The record's bits must put the modulus inside its field.
class PublicEncryptBits : public PublicEncryptTest,
                          public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PublicEncryptBits, RefusesARecordOutsideTheField) {
  const Record record = PublicRecord(GetParam(), modulus_, exponent_);

  // Each of these bit counts is refused before any session, with -25.
  EXPECT_EQ(Encrypt(record.data(), Pattern(20, 0x90)), -25);

  EXPECT_TRUE(Module().Journal().empty());
}

// 0 and 7 give no whole byte, 2049 is not a whole byte, 2056 gives 257 bytes, one more than the
// field holds, and 0xFFFFFFFF is far over.
INSTANTIATE_TEST_SUITE_P(Bits, PublicEncryptBits,
                         ::testing::Values(0u, 7u, 2049u, 2056u, 0xFFFFFFFFu));

// A record whose values do not lie within the bytes that reach the token
// would encrypt under another key: it is refused before any session.
struct Mismatch {
  const char *name;
  uint32_t bits;
  Bytes modulus;   // right-aligned in the modulus field
  Bytes exponent;  // right-aligned in the exponent field
};

void PrintTo(const Mismatch &row, std::ostream *os) { *os << row.name; }

class PublicEncryptMismatch : public PublicEncryptTest,
                              public ::testing::WithParamInterface<Mismatch> {};

TEST_P(PublicEncryptMismatch, RefusesARecordThatWouldEncryptUnderAnotherKey) {
  const Mismatch &row = GetParam();
  const Record record = PublicRecord(row.bits, row.modulus, row.exponent);

  EXPECT_EQ(Encrypt(record.data(), Pattern(20, 0x90)), -25);

  EXPECT_TRUE(Module().Journal().empty()) << "refused before any session";
}

// The exponent 01 00 00 01 does not fit the 3 bytes sent. A 0x07 lying 203 bytes before the sent
// exponent would be dropped. 1016 bits send 127 bytes, but the modulus has 128. A 0x01 at the very
// front of the 256-byte field lies outside the last 128 bytes. 1020 and 1025 are not whole bytes.
INSTANTIATE_TEST_SUITE_P(
    Records, PublicEncryptMismatch,
    ::testing::Values(
        Mismatch{"four_byte_exponent", 1024, Pattern(128, 0xC1), {0x01, 0x00, 0x00, 0x01}},
        Mismatch{"exponent_byte_far_in_front", 1024, Pattern(128, 0xC1),
                 Joined({{0x07}, Bytes(200, 0x00), {0x01, 0x00, 0x01}})},
        Mismatch{"bits_understate_the_modulus", 1016, Pattern(128, 0xC1), {0x01, 0x00, 0x01}},
        Mismatch{"modulus_byte_far_in_front",
                 1024,
                 Joined({{0x01}, Bytes(127, 0x00), Pattern(128, 0xC1)}),
                 {0x01, 0x00, 0x01}},
        Mismatch{"bits_not_a_whole_byte", 1020, Pattern(128, 0xC1), {0x01, 0x00, 0x01}},
        Mismatch{"bits_one_over_a_whole_byte", 1025, Pattern(129, 0xC1), {0x01, 0x00, 0x01}}),
    [](const auto &row) { return std::string(row.param.name); });

// Leading zero bytes in front of the bytes sent lose nothing: such a record
// is sent exactly as one without them.
TEST_F(PublicEncryptTest, LeadingZerosInFrontOfTheSentBytesAreAccepted) {
  // A 256-byte modulus value whose first 128 bytes are zero, and an exponent 00 00 01 00 01. Only
  // the last 128 and 3 bytes are expected in the template.
  const Bytes modulus = Joined({Bytes(128, 0x00), modulus_});
  const Record record = PublicRecord(1024, modulus, {0x00, 0x00, 0x01, 0x00, 0x01});

  ASSERT_EQ(Encrypt(record.data(), Pattern(20, 0x90)), 0);

  EXPECT_THAT(Module().Calls("C_CreateObject"),
              ElementsAre(HasSubstr("CKA_MODULUS[128]=" + Hex(modulus_) +
                                    ", CKA_PUBLIC_EXPONENT[3]=0x010001]")));
}

// Without a record: the key length comes from the token's key pair, the key
// from its public-key object.
TEST_F(PublicEncryptTest, WithoutARecordUsesTheTokensPublicKeyObject) {
  // A public-key object under the same id as the fixture's private key.
  const CK_OBJECT_HANDLE publicKey = AddKey(CKO_PUBLIC_KEY, kKeyId, modulus_, exponent_);
  const Bytes payload = Pattern(30, 0x90);

  ASSERT_EQ(Encrypt(nullptr, Block(0x00, 0x02, NonZero(95), payload)), 0);

  // A whole public-key read comes first, to learn the key length. Then a second session searches,
  // encrypts and closes, with no object created.
  EXPECT_THAT(CallNames(),
              ElementsAreArray(Concat(
                  {kReadPublicKey, kOpenAndLogin, kSearch, {"C_EncryptInit", "C_Encrypt"}, kEnd})));
  const auto search = Module().Calls("C_FindObjectsInit");
  ASSERT_EQ(search.size(), 2u);
  // search[1] belongs to the second session; class 2 is a public key.
  EXPECT_THAT(search[1],
              HasSubstr("template=[" + NumberAttribute("CKA_CLASS", 2) + ", CKA_ID[3]=\"k01\"]"));
  EXPECT_THAT(Module().Calls("C_FindObjects")[1], HasSubstr("max=1"));
  EXPECT_THAT(Module().Calls("C_EncryptInit"),
              ElementsAre(HasSubstr("key=" + std::to_string(publicKey))));
  EXPECT_THAT(Module().Calls("C_Encrypt"), ElementsAre(HasSubstr("data[30]=" + Hex(payload))));
  // Unlike the record's session object, the token's key stays in place.
  EXPECT_EQ(CountKeys(CKO_PUBLIC_KEY, kKeyId), 1u) << "the token's key is not destroyed";
}

using PrivateDecryptTest = KeyTokenTest;

TEST_F(PrivateDecryptTest, ChecksThePublicHalfThenDecryptsWithThePrivateKey) {
  // The test module's ciphertext: the padded block XOR the modulus.
  const Bytes plaintext = Pattern(30, 0x90);
  Bytes input = Block(0x00, 0x02, NonZero(95), plaintext);
  // XOR-ing the padded block with the modulus gives the test module's ciphertext. The block is
  // 1+1+95+1+30 = 128 bytes, the same length as modulus_.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] ^= modulus_[i];
  uint8_t output[200];
  uint32_t length = sizeof output;

  ASSERT_EQ(VEXA_PrivateDecrypt(nullptr, kKeyId, 0, input.data(), 128, output, &length), 0);

  EXPECT_THAT(CallNames(),
              ElementsAreArray(Concat(
                  {kReadPublicKey, kOpenAndLogin, kSearch, {"C_DecryptInit", "C_Decrypt"}, kEnd})));
  const auto search = Module().Calls("C_FindObjectsInit");
  ASSERT_EQ(search.size(), 2u);
  // Class 3 is CKO_PRIVATE_KEY: the decrypt uses the private half, after the first session read
  // the public half.
  EXPECT_THAT(search[1],
              HasSubstr("template=[" + NumberAttribute("CKA_CLASS", 3) + ", CKA_ID[3]=\"k01\"]"));
  EXPECT_THAT(Module().Calls("C_DecryptInit"),
              ElementsAre(HasSubstr("mechanism=CKM_RSA_PKCS, param[0]=null")));
  EXPECT_THAT(Module().Calls("C_Decrypt"),
              ElementsAre(HasSubstr("[128]=" + Hex(input) + ", data=buf, room=200")));
  // Only the 30-byte plaintext comes back, without its padding.
  EXPECT_EQ(Bytes(output, output + length), plaintext);
  ExpectCleanModule();
}

}  // namespace
}  // namespace vexa::test
