// RSA key pairs on the run's module through the library: generated and
// imported, signed with in all three ways, encrypted to and decrypted,
// deleted; every result checked with OpenSSL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

#include "blocks.h"
#include "interop_test.h"
#include "openssl_rsa.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;

constexpr const char *kKeyId = "interop-key";

// The block a PKCS#1 v1.5 signature of `data` recovers to under a 1024-bit key.
Bytes SignatureBlock(const Bytes &data) { return Type01Block(data); }

// A type 02 block as long as a 1024-bit key, around `payload`.
Bytes Type02Block(const Bytes &payload) {
  return Block(0x00, 0x02, NonZero(128 - 3 - payload.size()), payload);
}

Pkey GenerateRsa1024WithExponent3() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> three(BN_new(), BN_free);
  EVP_PKEY *key = nullptr;
  if (context && three && BN_set_word(three.get(), 3) > 0 &&
      EVP_PKEY_keygen_init(context.get()) > 0 &&
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 1024) > 0 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), three.get()) > 0) {
    EVP_PKEY_generate(context.get(), &key);
  }
  return Pkey(key);
}

class InteropKeys : public InteropTest {
 protected:
  // VEXA_SetKeyPair of OpenSSL's `key`, then its public half read back;
  // the record sent is kept in `sent`.
  bool Import(EVP_PKEY *key, Bytes &sent) {
    sent = PrivateRecordOf(key);
    EXPECT_EQ(VEXA_SetKeyPair(nullptr, kKeyId, 0, sent.data()), 0);
    return ReadPublicKey();
  }

  // VEXA_GetPublicKey of the test's key into record_.
  bool ReadPublicKey() {
    const Outcome read = PublicKey(kKeyId);
    EXPECT_EQ(read.code, 0);
    record_ = read.bytes;
    return read.code == 0;
  }

  // Signs `data` on the token; OpenSSL's raw public operation on the
  // signature must give `block`.
  void ExpectSignatureRecovers(EVP_PKEY *key, const Bytes &data, const Bytes &block) {
    const Outcome signature = Sign(kKeyId, data);
    ASSERT_EQ(signature.code, 0);
    ASSERT_EQ(signature.bytes.size(), 128u);
    EXPECT_EQ(Recover(key, signature.bytes, RSA_NO_PADDING), block);
    // The library's own verifier agrees, with the token's key and the record.
    EXPECT_EQ(Verify(kKeyId, nullptr, signature.bytes).bytes, block);
    EXPECT_EQ(Verify(kKeyId, &record_, signature.bytes).bytes, block);
  }

  // The three ways of signing a 1024-bit key's data, checked.
  void ExpectAllThreeWaysOfSigning(EVP_PKEY *key) {
    // Data of another length: the token pads it under CKM_RSA_PKCS.
    const Bytes digest = Pattern(20, 0x31);
    ExpectSignatureRecovers(key, digest, SignatureBlock(digest));
    // A block that already carries padding (type 01 or 02): its payload is
    // padded again by the token.
    ExpectSignatureRecovers(key, Type01Block(digest), SignatureBlock(digest));
    const Bytes payload = Pattern(36, 0x44);
    ExpectSignatureRecovers(key, Type02Block(payload), SignatureBlock(payload));
    // A block without padding is signed raw under CKM_RSA_X_509.
    Bytes raw = Pattern(128, 0x42);
    raw[0] = 0x00;
    ExpectSignatureRecovers(key, raw, raw);
  }

  // Encryption to the pair both ways round: by the library to the record
  // and by OpenSSL to the key, each decrypted on the token.
  void ExpectEncryptionBothWays(EVP_PKEY *key) {
    const Bytes secret = Pattern(48, 0x17);
    const Outcome sealed = PublicEncrypt(kKeyId, &record_, secret);
    ASSERT_EQ(sealed.code, 0);
    ASSERT_EQ(sealed.bytes.size(), 128u);
    EXPECT_EQ(PrivateDecrypt(kKeyId, sealed.bytes).bytes, secret);
    EXPECT_EQ(PrivateDecrypt(kKeyId, Encrypt(key, secret)).bytes, secret);
    // A padded block as long as the key: only its payload is encrypted.
    const Outcome block = PublicEncrypt(kKeyId, &record_, Type02Block(secret));
    ASSERT_EQ(block.code, 0);
    EXPECT_EQ(PrivateDecrypt(kKeyId, block.bytes).bytes, secret);
  }

  Bytes record_;
};

TEST_F(InteropKeys, GeneratedPairServesEveryKeyOperation) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  ASSERT_TRUE(ReadPublicKey());
  EXPECT_EQ(Bytes(record_.begin(), record_.begin() + 4), kBits1024);
  EXPECT_THAT(Bytes(record_.begin() + 513, record_.end()), ElementsAre(1, 0, 1));
  Pkey key = PublicKeyFromRecord(record_.data());
  ASSERT_TRUE(key);
  ExpectAllThreeWaysOfSigning(key.get());
  ExpectEncryptionBothWays(key.get());
  // One private-key object carries the pair; generation's public key is gone.
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY, CKA_ID, kKeyId, kUserPin), 1u);
  EXPECT_EQ(CountObjects(CKO_PUBLIC_KEY, CKA_ID, kKeyId, kUserPin), 0u);
}

TEST_F(InteropKeys, ImportedPairServesEveryKeyOperation) {
  Pkey key = GenerateRsa1024();
  ASSERT_TRUE(key);
  Bytes privateRecord;

  ASSERT_TRUE(Import(key.get(), privateRecord));

  EXPECT_EQ(record_,
            Bytes(privateRecord.begin(), privateRecord.begin() + VEXA_PUBLIC_KEY_RECORD_SIZE));
  ExpectAllThreeWaysOfSigning(key.get());
  ExpectEncryptionBothWays(key.get());
  // OpenSSL holds the private half here: it decrypts what the library encrypted.
  const Bytes secret = Pattern(64, 0x29);
  EXPECT_EQ(Decrypt(key.get(), PublicEncrypt(kKeyId, &record_, secret).bytes), secret);
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY, CKA_LABEL, kKeyId, kUserPin), 1u);
}

// A public exponent shorter than 3 bytes comes back right-aligned in them.
TEST_F(InteropKeys, ImportedKeyWithExponent3ReadsBackAsThreeBytes) {
  Pkey key = GenerateRsa1024WithExponent3();
  ASSERT_TRUE(key);
  Bytes privateRecord;

  ASSERT_TRUE(Import(key.get(), privateRecord));

  EXPECT_THAT(Bytes(record_.begin() + 513, record_.end()), ElementsAre(0, 0, 3));
  const Bytes digest = Pattern(20, 0x61);
  ExpectSignatureRecovers(key.get(), digest, SignatureBlock(digest));
}

TEST_F(InteropKeys, GeneratingAgainReplacesThePair) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  const Outcome first = PublicKey(kKeyId);
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  const Outcome second = PublicKey(kKeyId);

  ASSERT_EQ(second.code, 0);
  EXPECT_NE(first.bytes, second.bytes);
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY, CKA_ID, kKeyId, kUserPin), 1u);
}

// The modulus of a 2048-bit key does not fit the 128-byte read.
TEST_F(InteropKeys, A2048BitPairIsMadeButItsPublicHalfIsNotRead) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 2048), 0);

  EXPECT_EQ(PublicKey(kKeyId).code, -8);
  EXPECT_EQ(Sign(kKeyId, Pattern(20, 0x31)).bytes.size(), 256u);
}

// The key pairs are private objects: VEXA_DeleteKey (without a login)
// reaches them only while the user is logged in on another session.
TEST_F(InteropKeys, DeleteReachesThePrivateKeyOnlyWhileTheUserIsLoggedIn) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  EXPECT_EQ(VEXA_DeleteKey(nullptr, kKeyId), 0);
  EXPECT_EQ(PublicKey(kKeyId).code, 0) << "hidden from the search, so still there";

  EXPECT_EQ(WhileLoggedIn([] { return VEXA_DeleteKey(nullptr, kKeyId); }), 0);
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY, CKA_ID, kKeyId, kUserPin), 0u);
}

TEST_F(InteropKeys, AMissingKeyGivesEachOperationsSearchCode) {
  const Bytes digest = Pattern(20, 0x31);
  EXPECT_EQ(PublicKey(kKeyId).code, -7);
  EXPECT_EQ(Sign(kKeyId, digest).code, -15);
  EXPECT_EQ(PrivateDecrypt(kKeyId, Pattern(128, 0x85)).code, -29);
  EXPECT_EQ(PublicEncrypt(kKeyId, nullptr, digest).code, -22);
  EXPECT_EQ(Verify(kKeyId, nullptr, Pattern(128, 0x05)).code, -35);
}

// The library leaves no public-key object for its pairs, so encryption
// without a record finds none.
TEST_F(InteropKeys, EncryptionWithoutARecordFindsNoPublicKeyObject) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  EXPECT_EQ(PublicEncrypt(kKeyId, nullptr, Pattern(20, 0x31)).code, -26);
}

// A full-length input that is no PKCS#1 block is refused before the token.
TEST_F(InteropKeys, AFullLengthInputWithoutPaddingIsNotEncrypted) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  ASSERT_TRUE(ReadPublicKey());

  EXPECT_EQ(PublicEncrypt(kKeyId, &record_, Pattern(128, 0x42)).code, -23);
}

}  // namespace
}  // namespace vexa::test
