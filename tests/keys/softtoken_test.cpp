// The key operations end to end on the soft token, every result checked
// with OpenSSL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <vector>

#include "blocks.h"
#include "openssl_rsa.h"
#include "records.h"
#include "soft_token_fixture.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;

constexpr const char *kKeyId = "e2e-key";

class SoftTokenKeys : public SoftTokenFixture {
 protected:
  // The buffer starts zero-filled at kPublicRecordSize bytes. EXPECT is used rather than ASSERT
  // because gtest's ASSERT macros can only appear in functions returning void.
  Bytes PublicRecord(const char *id) {
    Bytes record(kPublicRecordSize, 0);
    EXPECT_EQ(VEXA_GetPublicKey(nullptr, id, 0, record.data()), 0);
    return record;
  }
  // The length goes in as the 256-byte capacity and comes back as the size the call wrote; the
  // buffer is cut to that. PublicEncrypt and PrivateDecrypt below work the same way.
  Bytes Sign(const char *id, const Bytes &data) {
    Bytes signature(256);
    uint32_t length = static_cast<uint32_t>(signature.size());
    EXPECT_EQ(VEXA_Sign(nullptr, id, 0, data.data(), static_cast<uint32_t>(data.size()),
                        signature.data(), &length),
              0);
    signature.resize(length);
    return signature;
  }
  Bytes PublicEncrypt(const char *id, const Bytes &record, const Bytes &data) {
    Bytes ciphertext(256);
    uint32_t length = static_cast<uint32_t>(ciphertext.size());
    EXPECT_EQ(VEXA_PublicEncrypt(nullptr, id, 0, record.data(), data.data(),
                                 static_cast<uint32_t>(data.size()), ciphertext.data(), &length),
              0);
    ciphertext.resize(length);
    return ciphertext;
  }
  Bytes PrivateDecrypt(const char *id, const Bytes &ciphertext) {
    Bytes plaintext(256);
    uint32_t length = static_cast<uint32_t>(plaintext.size());
    EXPECT_EQ(
        VEXA_PrivateDecrypt(nullptr, id, 0, ciphertext.data(),
                            static_cast<uint32_t>(ciphertext.size()), plaintext.data(), &length),
        0);
    plaintext.resize(length);
    return plaintext;
  }
};

TEST_F(SoftTokenKeys, GeneratedPairSignsAndDecrypts) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  const Bytes record = PublicRecord(kKeyId);
  ASSERT_EQ(Bytes(record.begin(), record.begin() + 4), kBits1024);
  // The expected bytes 01 00 01 are the exponent 65537. Three elements after offset 513 means the
  // record has exactly 516 bytes.
  EXPECT_THAT(Bytes(record.begin() + 513, record.end()), ElementsAre(0x01, 0x00, 0x01));
  EXPECT_EQ(Bytes(record.begin() + 4, record.begin() + 132), Bytes(128, 0));
  Pkey key = PublicKeyFromRecord(record.data());
  ASSERT_TRUE(key);

  // 20 bytes: padded by the token under CKM_RSA_PKCS.
  const Bytes data = Pattern(20, 0x31);
  EXPECT_EQ(Recover(key.get(), Sign(kKeyId, data), RSA_PKCS1_PADDING), data);

  // A type 01 block: its payload is signed, padded again into the same block.
  const Bytes block = Type01Block(data);
  const Bytes blockSignature = Sign(kKeyId, block);
  // Type 01 padding is deterministic (all FF bytes), so padding the 20-byte payload again rebuilds
  // the same 128-byte block. The signature therefore recovers both as the payload and, read raw,
  // as the block.
  EXPECT_EQ(Recover(key.get(), blockSignature, RSA_PKCS1_PADDING), data);
  EXPECT_EQ(Recover(key.get(), blockSignature, RSA_NO_PADDING), block);

  // A block without padding is signed raw.
  Bytes raw = Pattern(128, 0x42);
  // A zero leading byte with 0x42 next has neither a type 01 nor a type 02 marker, and the value
  // stays below any 1024-bit modulus.
  raw[0] = 0x00;
  EXPECT_EQ(Recover(key.get(), Sign(kKeyId, raw), RSA_NO_PADDING), raw);

  // Encrypted with the record, decrypted on the token.
  const Bytes secret = Pattern(48, 0x17);
  const Bytes ciphertext = PublicEncrypt(kKeyId, record, secret);
  // 128 bytes is the length of a 1024-bit modulus.
  ASSERT_EQ(ciphertext.size(), 128u);
  EXPECT_EQ(PrivateDecrypt(kKeyId, ciphertext), secret);
  // And by OpenSSL's encryption as well.
  EXPECT_EQ(PrivateDecrypt(kKeyId, Encrypt(key.get(), secret)), secret);
}

TEST_F(SoftTokenKeys, ImportedOpenSslKeyServesBothWays) {
  Pkey key = GenerateRsa1024();
  ASSERT_TRUE(key);
  Bytes privateRecord = PrivateRecordOf(key.get());
  ASSERT_EQ(privateRecord.size(), kPrivateRecordSize);

  ASSERT_EQ(VEXA_SetKeyPair(nullptr, kKeyId, 0, privateRecord.data()), 0);

  const Bytes record = PublicRecord(kKeyId);
  // The private record must begin with the public record byte for byte.
  EXPECT_EQ(Bytes(record.begin(), record.end()),
            Bytes(privateRecord.begin(), privateRecord.begin() + kPublicRecordSize));
  const Bytes data = Pattern(36, 0x55);
  EXPECT_EQ(Recover(key.get(), Sign(kKeyId, data), RSA_PKCS1_PADDING), data);
  EXPECT_EQ(PrivateDecrypt(kKeyId, Encrypt(key.get(), data)), data);
  // The reverse direction: the token encrypts with the record and OpenSSL decrypts with the
  // private key.
  EXPECT_EQ(Decrypt(key.get(), PublicEncrypt(kKeyId, record, data)), data);
}

TEST_F(SoftTokenKeys, GeneratingAgainReplacesThePair) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  const Bytes first = PublicRecord(kKeyId);
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  const Bytes second = PublicRecord(kKeyId);

  // The second signature recovers under the second record, so the token signs with the new private
  // key.
  EXPECT_NE(first, second);
  Pkey key = PublicKeyFromRecord(second.data());
  const Bytes data = Pattern(20, 0x31);
  EXPECT_EQ(Recover(key.get(), Sign(kKeyId, data), RSA_PKCS1_PADDING), data);
}

// The private key is a private object: out of reach of VEXA_DeleteKey
// (which does not log in) unless the user is logged in on another session
// of the application.
TEST_F(SoftTokenKeys, DeleteReachesThePrivateKeyOnlyWhileTheUserIsLoggedIn) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  EXPECT_EQ(VEXA_DeleteKey(nullptr, kKeyId), 0);
  Bytes record(kPublicRecordSize, 0);
  // Without a login the first delete still reports 0, yet the public record stays readable.
  EXPECT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()), 0) << "still there";

  CK_SESSION_HANDLE own = 0;
  ASSERT_EQ(Functions().C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &own), CKR_OK);
  // The user PIN spelled without a terminator, so sizeof gives 4.
  CK_UTF8CHAR pin[] = {'7', '3', '0', '5'};
  ASSERT_EQ(Functions().C_Login(own, CKU_USER, pin, sizeof pin), CKR_OK);
  EXPECT_EQ(VEXA_DeleteKey(nullptr, kKeyId), 0);
  // Logout comes before closing the session, and both come before the checks below, so those
  // checks run with no one logged in.
  Functions().C_Logout(own);
  Functions().C_CloseSession(own);

  EXPECT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()), -7);
  uint8_t signature[128];
  uint32_t length = sizeof signature;
  const Bytes data = Pattern(20, 0x31);
  EXPECT_EQ(VEXA_Sign(nullptr, kKeyId, 0, data.data(), 20, signature, &length), -15);
}

}  // namespace
}  // namespace vexa::test
