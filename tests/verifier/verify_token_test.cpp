// VEXA_Verify without a caller's record, against the test module: the key is
// read through VEXA_GetPublicKey, inside the verification's trace lines.
#include <cstring>

#include <gtest/gtest.h>

#include "binding/template.h"
#include "key_record.h"
#include "test_numbers.h"
#include "timeline.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using binding::Attribute;
using binding::CountOf;
using binding::kTrue;

// Id given to the token's private key in SetUp; Verify finds the key by this id when no record is
// passed.
constexpr const char *kKeyId = "v01";
constexpr const char *kUserPin = "1234";
const std::vector<uint8_t> kF4 = {0x01, 0x00, 0x01};

// Calls VEXA_Verify makes to fetch the public key from the token, expected between its starting
// and succeed trace lines.
const std::vector<std::string> kReadPublicKey = {
    "C_OpenSession",       "C_Login",  "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal",
    "C_GetAttributeValue", "C_Logout", "C_CloseSession"};

class VerifyTokenTest : public TokenTest {
 protected:
  // The PIN is verified before the key is added, and ClearRecords runs last, so a test's timeline
  // holds only the calls its own Verify makes.
  void SetUp() override {
    TokenTest::SetUp();
    ASSERT_EQ(VEXA_VerifyPin(nullptr, 0, reinterpret_cast<const uint8_t *>(kUserPin),
                             static_cast<uint32_t>(std::strlen(kUserPin))),
              0);
    const CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    const CK_KEY_TYPE rsa = CKK_RSA;
    // An RSA private key with a 128-byte modulus and public exponent 65537, marked token and
    // private.
    const CK_ATTRIBUTE key[] = {
        Attribute::Number(CKA_CLASS, privateKey),
        Attribute::Number(CKA_KEY_TYPE, rsa),
        Attribute::Text(CKA_ID, kKeyId),
        Attribute::Flag(CKA_TOKEN, kTrue),
        Attribute::Flag(CKA_PRIVATE, kTrue),
        Attribute::Bytes(CKA_MODULUS, modulus_.data(), modulus_.size()),
        Attribute::Bytes(CKA_PUBLIC_EXPONENT, kF4.data(), kF4.size()),
    };
    CK_OBJECT_HANDLE handle = 0;
    ASSERT_EQ(Control().AddObject(key, CountOf(key), &handle), CKR_OK);
    ClearRecords();
  }

  // outputLength is in/out: tests preset it and check whether VEXA_Verify overwrote it.
  int32_t Verify(const char *keyId, const uint8_t *record, std::vector<uint8_t> &output,
                 uint32_t &outputLength) {
    return VEXA_Verify(nullptr, keyId, 9, record, signature_.data(),
                       static_cast<uint32_t>(signature_.size()), output.data(), &outputLength);
  }

  // Members initialise in declaration order, so source_ must stay above modulus_ and signature_,
  // which draw from it.
  NumberSource source_{80};
  const std::vector<uint8_t> modulus_ = source_.Modulus(128, true);
  // Drawn below the modulus, so it is a valid RSA input for that key.
  const std::vector<uint8_t> signature_ = source_.BelowModulus(modulus_);
};

TEST_F(VerifyTokenTest, WithoutARecordUsesTheTokensKey) {
  std::vector<uint8_t> output(128, 0xEE);
  uint32_t outputLength = 0;
  ASSERT_EQ(Verify(kKeyId, nullptr, output, outputLength), 0);
  EXPECT_EQ(outputLength, 128u);
  std::vector<std::string> expected = {"trace:======>VEXA_Verify starting"};
  expected.insert(expected.end(), kReadPublicKey.begin(), kReadPublicKey.end());
  expected.push_back("trace:======>VEXA_Verify succeed");
  EXPECT_EQ(Timeline(), expected);
  ExpectCleanModule();

  // The same block as with the key passed in, which touches no token.
  ClearRecords();
  // Same modulus and exponent as the token key; 1024 bits matches the 128-byte modulus.
  const auto record = PublicKeyRecord(modulus_, kF4, 1024);
  std::vector<uint8_t> withRecord(128, 0xEE);
  // The key id is ignored when a record is given, so the result must equal the token-read block.
  ASSERT_EQ(Verify("ignored", record.data(), withRecord, outputLength), 0);
  EXPECT_EQ(withRecord, output);
  EXPECT_TRUE(CallNames().empty());
}

TEST_F(VerifyTokenTest, UnknownKeyIsMinus35AndWritesNothing) {
  std::vector<uint8_t> output(128, 0xEE);
  // Sentinel length and 0xEE fill show that the failure path writes neither output nor length.
  uint32_t outputLength = 0xFFFFFFFF;
  EXPECT_EQ(Verify("nokey", nullptr, output, outputLength), -35);
  EXPECT_EQ(outputLength, 0xFFFFFFFFu);
  EXPECT_EQ(output, std::vector<uint8_t>(128, 0xEE));
  // The search finds nothing; no succeed line.
  EXPECT_EQ(Timeline(),
            (std::vector<std::string>{"trace:======>VEXA_Verify starting", "C_OpenSession",
                                      "C_Login", "C_FindObjectsInit", "C_FindObjects",
                                      "C_FindObjectsFinal", "C_Logout", "C_CloseSession"}));
  ExpectCleanModule();
}

}  // namespace
}  // namespace vexa::test
