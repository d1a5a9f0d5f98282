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

namespace vexa::test {
namespace {

// Where the fixture keeps its PIN digests (PBKDF2 of the PIN alone, 10000
// iterations): the user's, then the officer's, 32 bytes each.
constexpr std::size_t kFormatOneDigests[] = {97, 153};
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kVersionOffset = 8;

ByteVector FileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Contains(const ByteVector &haystack, const ByteVector &needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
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

TEST_F(SoftTokenFormatOne, IsRewrittenInTheCurrentFormatWithoutItsCheapPinDigests) {
  const ByteVector before = FileBytes(VEXA_FORMAT1_STORE);
  const ByteVector after = StoreBytes();
  ASSERT_EQ(ByteVector(before.begin() + kVersionOffset, before.begin() + kVersionOffset + 4),
            (ByteVector{0, 0, 0, 1}));
  EXPECT_EQ(ByteVector(after.begin() + kVersionOffset, after.begin() + kVersionOffset + 4),
            (ByteVector{0, 0, 0, 2}));
  for (const std::size_t offset : kFormatOneDigests) {
    const ByteVector digest(before.begin() + static_cast<std::ptrdiff_t>(offset),
                            before.begin() + static_cast<std::ptrdiff_t>(offset + kDigestLength));
    EXPECT_FALSE(Contains(after, digest)) << "the digest at " << offset << " is still there";
  }
  // The upgraded PINs are the PINs themselves, without a zero byte after.
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, std::string(kSoftUserPin) + '\0'), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_SO, std::string(kSoftOfficerPin) + '\0'), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  Restart();
  EXPECT_EQ(StoreBytes()[kVersionOffset + 3], 2);
  EXPECT_EQ(Login(Open(), CKU_SO, kSoftOfficerPin), CKR_OK);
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
