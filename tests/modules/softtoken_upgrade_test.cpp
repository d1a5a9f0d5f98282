// Stores written by the first store format (version 1) keep serving. The
// fixture data/format1.store was made by the format-1 soft token with
// `store_tool prepare` (tests/crash/store_tool.cpp): the fresh PINs (user
// 7305, officer 806427), a public and a private data object, and a 512-bit
// key pair with the identifier "prepared-key", its private key sensitive.
#include <openssl/rsa.h>

#include <filesystem>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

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

}  // namespace
}  // namespace vexa::test
