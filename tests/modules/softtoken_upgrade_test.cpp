// Stores written by the first store format (version 1) keep serving. The
// fixture data/format1.store was made by the format-1 soft token with
// `store_tool prepare` (tests/crash/store_tool.cpp): the fresh PINs (user
// 7305, officer 806427), a public and a private data object, and a 512-bit
// key pair with the identifier "prepared-key", its private key sensitive.
#include <openssl/rsa.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "softtoken_fixture.h"
#include "store_layout.h"

namespace vexa::test {
namespace {

ByteVector FileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the format-1 fixture keeps in the clear and must not stay so: the
// PINs' digests (PBKDF2 of the PIN alone, 10000 iterations) and every value
// of its private objects (the private data and the private key's parts).
std::vector<ByteVector> FormatOneSecrets() {
  StoreLayout layout;
  EXPECT_TRUE(ReadStoreLayout(FileBytes(VEXA_FORMAT1_STORE), layout));
  EXPECT_EQ(layout.version, 1u);
  std::vector<ByteVector> secrets = {layout.formatOneUserDigest, layout.formatOneOfficerDigest};
  constexpr CK_ATTRIBUTE_TYPE kSecretTypes[] = {
      CKA_VALUE,      CKA_PRIVATE_EXPONENT, CKA_PRIME_1,    CKA_PRIME_2,
      CKA_EXPONENT_1, CKA_EXPONENT_2,       CKA_COEFFICIENT};
  for (const auto &object : layout.objects) {
    const auto flag = std::find_if(object.attributes.begin(), object.attributes.end(),
                                   [](const auto &entry) { return entry.first == CKA_PRIVATE; });
    if (flag == object.attributes.end() || flag->second != ByteVector{CK_TRUE}) continue;
    for (const auto &[type, value] : object.attributes) {
      if (std::find(std::begin(kSecretTypes), std::end(kSecretTypes), type) !=
          std::end(kSecretTypes)) {
        secrets.push_back(value);
      }
    }
  }
  return secrets;
}

class SoftTokenFormatOne : public SoftTokenTest {
 protected:
  void BeforeInitialize() override {
    SoftTokenTest::BeforeInitialize();
    std::filesystem::copy_file(VEXA_FORMAT1_STORE, StorePath());
  }

  Template Labelled(const std::string &label) {
    Template t;
    t.Text(CKA_LABEL, label);
    return t;
  }
  Template KeyOfClass(CK_OBJECT_CLASS objectClass) {
    Template t;
    t.Number(CKA_CLASS, objectClass).Text(CKA_ID, "prepared-key");
    return t;
  }

  // Signs with the prepared private key and checks the signature against
  // the prepared public key.
  void ExpectPreparedKeySigns(CK_SESSION_HANDLE session) {
    const auto privateKey = Find(session, KeyOfClass(CKO_PRIVATE_KEY));
    const auto publicKey = Find(session, KeyOfClass(CKO_PUBLIC_KEY));
    ASSERT_EQ(privateKey.size(), 1u);
    ASSERT_EQ(publicKey.size(), 1u);
    Pkey key = RsaKey(Read(session, publicKey[0], CKA_MODULUS),
                      Read(session, publicKey[0], CKA_PUBLIC_EXPONENT));
    ASSERT_TRUE(key);
    const ByteVector data = Bytes("twenty bytes of hash");
    ByteVector signature;
    ASSERT_EQ(
        Run(F().C_SignInit, F().C_Sign, session, CKM_RSA_PKCS, privateKey[0], data, signature),
        CKR_OK);
    EXPECT_EQ(Recover(key.get(), signature, RSA_PKCS1_PADDING), data);
  }
};

TEST_F(SoftTokenFormatOne, ServesItsObjectsUnderItsPins) {
  const CK_SESSION_HANDLE session = Open();
  const auto publicData = Find(session, Labelled("public-data"));
  ASSERT_EQ(publicData.size(), 1u);
  EXPECT_EQ(Read(session, publicData[0], CKA_VALUE), Bytes("public value"));
  EXPECT_TRUE(Find(session, Labelled("private-data")).empty());

  EXPECT_EQ(Login(session, CKU_USER, "7306"), CKR_PIN_INCORRECT);
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  const auto privateData = Find(session, Labelled("private-data"));
  ASSERT_EQ(privateData.size(), 1u);
  EXPECT_EQ(Read(session, privateData[0], CKA_VALUE), Bytes("private value"));
  ExpectPreparedKeySigns(session);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);

  EXPECT_EQ(Login(session, CKU_SO, "806428"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
}

TEST_F(SoftTokenFormatOne, IsRewrittenInTheCurrentFormatWithNothingInTheClear) {
  const ByteVector before = FileBytes(VEXA_FORMAT1_STORE);
  StoreLayout after;
  ASSERT_TRUE(ReadStoreLayout(StoreBytes(), after));
  EXPECT_EQ(after.version, 2u);
  const std::vector<ByteVector> secrets = FormatOneSecrets();
  // The two digests, the private data value and the six key parts.
  ASSERT_EQ(secrets.size(), 9u);
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    ASSERT_TRUE(ContainsAnyWindow(before, secrets[i])) << "value " << i;
    EXPECT_FALSE(ContainsAnyWindow(StoreBytes(), secrets[i])) << "value " << i << " is still there";
  }
  // The upgraded PINs are the PINs themselves, without a zero byte after.
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, std::string(kSoftUserPin) + '\0'), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_SO, std::string(kSoftOfficerPin) + '\0'), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  Restart();
  EXPECT_EQ(Login(Open(), CKU_SO, kSoftOfficerPin), CKR_OK);
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    EXPECT_FALSE(ContainsAnyWindow(StoreBytes(), secrets[i])) << "value " << i << " is back";
  }
}

// The officer can unblock the user without losing a key: the keys work
// under the user PIN the officer sets.
TEST_F(SoftTokenFormatOne, AnOfficerUnblockAfterTheUpgradeKeepsTheKeys) {
  CK_SESSION_HANDLE session = Open();
  for (const char *wrong : {"0000", "1111", "2222"}) {
    ASSERT_EQ(Login(session, CKU_USER, wrong), CKR_PIN_INCORRECT);
  }
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_PIN_LOCKED);
  ASSERT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
  ByteVector pin = Bytes("97531");
  ASSERT_EQ(F().C_InitPIN(session, pin.data(), 5), CKR_OK);
  Restart();
  session = Open();
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_PIN_INCORRECT);
  ASSERT_EQ(Login(session, CKU_USER, "97531"), CKR_OK);
  ExpectPreparedKeySigns(session);
  const auto privateData = Find(session, Labelled("private-data"));
  ASSERT_EQ(privateData.size(), 1u);
  EXPECT_EQ(Read(session, privateData[0], CKA_VALUE), Bytes("private value"));
}

}  // namespace
}  // namespace vexa::test
