// The test module's fake cryptography: deterministic key pairs, sign,
// encrypt and decrypt by XOR with the modulus, the session-key cipher,
// random counter bytes, the output-length rules, and refusals of bad input.
#include <gmock/gmock.h>

#include "pkcs11_fixture.h"

namespace vexa::test {
namespace {

// The modulus the test module makes for its key pair number `generation`
// (whole bytes only).
ByteVector ExpectedModulus(CK_ULONG bits, unsigned generation) {
  // The modulus is bits / 8 bytes, so a bit count that is not a multiple of 8 loses its remainder.
  // The first byte sets its top bit and keeps the generation's low seven bits. Each later byte is
  // generation + i, wrapping at 256. For example, 1024 bits and generation 1 give 128 bytes: 0x81,
  // 0x02, 0x03 and so on.
  ByteVector modulus(bits / 8);
  modulus[0] = static_cast<std::uint8_t>(0x80 | (generation & 0x7F));
  for (std::size_t i = 1; i < modulus.size(); ++i) {
    modulus[i] = static_cast<std::uint8_t>(generation + i);
  }
  return modulus;
}

ByteVector Xor(const ByteVector &a, const ByteVector &b) {
  ByteVector out(a.size());
  // b repeats cyclically over a, so a 32-byte value XORed with a 16-byte key uses each key byte
  // twice; b must not be empty.
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] ^ b[i % b.size()];
  return out;
}

// Builds the block 00 01 FF..FF 00 data, right-aligned in size bytes. For 20 bytes in 128, the FF
// run is 2..106, the separator is at 107 and the data starts at 108.
ByteVector PadType01(const ByteVector &data, std::size_t size) {
  ByteVector block(size, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  // Writes the separator just before the data; the data must leave at least three bytes for 00 01
  // and this zero.
  block[size - data.size() - 1] = 0x00;
  std::copy(data.begin(), data.end(), block.end() - static_cast<std::ptrdiff_t>(data.size()));
  return block;
}

class TestmodCryptoTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    session_ = Open();
    // Every test in this fixture runs logged in as user, so private keys are usable from the
    // start.
    ASSERT_EQ(Login(session_, CKU_USER, "1234"), CKR_OK);
  }

  // Generates a key pair the way the library does.
  void Generate(CK_ULONG bits, CK_OBJECT_HANDLE &publicKey, CK_OBJECT_HANDLE &privateKey) {
    ASSERT_EQ(GenerateKeyPair(session_, "k01", bits, publicKey, privateKey), CKR_OK);
  }

  CK_SESSION_HANDLE session_ = 0;
};

// Generation numbers count from 1 in creation order, so the 1024-bit pair is generation 1 and the
// 2048-bit pair is generation 2. Both halves of a pair carry the same modulus.
TEST_F(TestmodCryptoTest, KeyPairsAreDeterministicAndCarryTheirPublicHalfTwice) {
  CK_OBJECT_HANDLE pub1, priv1, pub2, priv2;
  Generate(1024, pub1, priv1);
  Generate(2048, pub2, priv2);
  EXPECT_EQ(Read(session_, priv1, CKA_MODULUS), ExpectedModulus(1024, 1));
  EXPECT_EQ(Read(session_, pub1, CKA_MODULUS), ExpectedModulus(1024, 1));
  EXPECT_EQ(Read(session_, priv2, CKA_MODULUS), ExpectedModulus(2048, 2));
  EXPECT_EQ(Read(session_, priv1, CKA_PUBLIC_EXPONENT), (ByteVector{1, 0, 1}));
  EXPECT_EQ(Read(session_, priv1, CKA_ID), Bytes("k01"));
  // CKA_MODULUS_BITS comes back as a raw CK_ULONG, so only its width is checked.
  EXPECT_EQ(Read(session_, pub1, CKA_MODULUS_BITS).size(), sizeof(CK_ULONG));
}

TEST_F(TestmodCryptoTest, KeySizesOutsideTheRangeAreRefused) {
  // These values sit one bit below and one bit above the accepted key sizes.
  for (CK_ULONG bits : {511ul, 4097ul}) {
    CK_OBJECT_HANDLE a, b;
    EXPECT_EQ(GenerateKeyPair(session_, "k", bits, a, b), CKR_KEY_SIZE_RANGE) << bits;
  }
}

TEST_F(TestmodCryptoTest, SignIsThePaddedBlockXorTheModulus) {
  CK_OBJECT_HANDLE pub, priv;
  Generate(1024, pub, priv);
  const ByteVector data = Bytes("twenty bytes of data");
  ByteVector signature;
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_PKCS, priv, data, signature), CKR_OK);
  // With 20 bytes, the CKM_RSA_PKCS signature is the 128-byte type-01 block XORed with generation
  // 1's modulus.
  EXPECT_EQ(signature, Xor(PadType01(data, 128), ExpectedModulus(1024, 1)));

  // CKM_RSA_X_509 adds no padding, so the input must already be the full 128 bytes and is XORed as
  // it stands.
  ByteVector raw(128, 0x00);
  raw[127] = 0x42;
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_X_509, priv, raw, signature), CKR_OK);
  EXPECT_EQ(signature, Xor(raw, ExpectedModulus(1024, 1)));
}

TEST_F(TestmodCryptoTest, LengthQueryAndTooSmallRoomKeepTheOperation) {
  CK_OBJECT_HANDLE pub, priv;
  Generate(1024, pub, priv);
  CK_MECHANISM pkcs = {CKM_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(F().C_SignInit(session_, &pkcs, priv), CKR_OK);
  ByteVector data = Bytes("abc");
  CK_ULONG length = 0;
  // A null output buffer only asks for the length, which for a 1024-bit key is 128. The operation
  // stays open afterwards.
  ASSERT_EQ(F().C_Sign(session_, data.data(), 3, nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 128u);
  ByteVector small(127, 0xEE);
  length = 127;
  // One byte too short returns CKR_BUFFER_TOO_SMALL. It reports the needed 128 and leaves the
  // buffer untouched, so the caller can retry in the same operation.
  EXPECT_EQ(F().C_Sign(session_, data.data(), 3, small.data(), &length), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 128u);
  EXPECT_EQ(small, ByteVector(127, 0xEE));
  ByteVector room(128);
  EXPECT_EQ(F().C_Sign(session_, data.data(), 3, room.data(), &length), CKR_OK);
  // A completed sign ends the operation, so a second C_Sign without a new C_SignInit is refused.
  EXPECT_EQ(F().C_Sign(session_, data.data(), 3, room.data(), &length),
            CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(TestmodCryptoTest, DataLengthsBeyondTheMechanismEndTheOperation) {
  CK_OBJECT_HANDLE pub, priv;
  Generate(1024, pub, priv);
  ByteVector out;
  // 128 - 11 = 117 is the longest CKM_RSA_PKCS input, since padding needs 00 01, eight FF bytes
  // and 00. 118 is one over the limit.
  EXPECT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_PKCS, priv, ByteVector(118), out),
            CKR_DATA_LEN_RANGE);
  EXPECT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_PKCS, priv, ByteVector(117), out),
            CKR_OK);
  // Raw RSA takes at most the modulus length, so 129 bytes is one too many.
  EXPECT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_X_509, priv, ByteVector(129), out),
            CKR_DATA_LEN_RANGE);
  // A ciphertext must be exactly 128 bytes for this key; 127 fails on its length before any
  // unpadding.
  EXPECT_EQ(
      Run(F().C_DecryptInit, F().C_Decrypt, session_, CKM_RSA_PKCS, priv, ByteVector(127), out),
      CKR_ENCRYPTED_DATA_LEN_RANGE);
}

TEST_F(TestmodCryptoTest, EncryptWithATemporaryPublicKeyAndDecryptWithThePrivateKey) {
  CK_OBJECT_HANDLE pub, priv;
  Generate(1024, pub, priv);
  const ByteVector modulus = Read(session_, priv, CKA_MODULUS);
  // The public half is rebuilt as a new object from the private key's modulus and exponent 65537,
  // so encryption does not need the generated public handle.
  Template temporary = EncryptionKeyTemplate(modulus, {1, 0, 1});
  CK_OBJECT_HANDLE key;
  ASSERT_EQ(F().C_CreateObject(session_, temporary.data(), temporary.size(), &key), CKR_OK);
  const ByteVector message = Bytes("secret message");
  ByteVector cipher, plain;
  ASSERT_EQ(Run(F().C_EncryptInit, F().C_Encrypt, session_, CKM_RSA_PKCS, key, message, cipher),
            CKR_OK);
  EXPECT_EQ(cipher.size(), 128u);
  ASSERT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session_, CKM_RSA_PKCS, priv, cipher, plain),
            CKR_OK);
  EXPECT_EQ(plain, message);
  // One flipped bit in the ciphertext must be refused as invalid data, not turned into altered
  // plaintext.
  cipher[1] ^= 0x01;
  EXPECT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session_, CKM_RSA_PKCS, priv, cipher, plain),
            CKR_ENCRYPTED_DATA_INVALID);
}

TEST_F(TestmodCryptoTest, KeysServeOnlyTheirOwnOperations) {
  CK_OBJECT_HANDLE pub, priv;
  Generate(1024, pub, priv);
  CK_MECHANISM pkcs = {CKM_RSA_PKCS, nullptr, 0};
  // A public key cannot sign and a private key cannot encrypt; each is checked against its own
  // operation.
  EXPECT_EQ(F().C_SignInit(session_, &pkcs, pub), CKR_KEY_TYPE_INCONSISTENT);
  EXPECT_EQ(F().C_EncryptInit(session_, &pkcs, priv), CKR_KEY_TYPE_INCONSISTENT);
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  // The vendor mechanism belongs to session keys, so an RSA private key refuses it.
  EXPECT_EQ(F().C_SignInit(session_, &vendor, priv), CKR_MECHANISM_INVALID);
  CK_MECHANISM unknown = {0x1234, nullptr, 0};
  EXPECT_EQ(F().C_DecryptInit(session_, &unknown, priv), CKR_MECHANISM_INVALID);
  CK_BYTE parameter = 0;
  CK_MECHANISM withParameter = {CKM_RSA_PKCS, &parameter, 1};
  // CKM_RSA_PKCS takes no parameter, so even one byte of parameter is refused.
  EXPECT_EQ(F().C_DecryptInit(session_, &withParameter, priv), CKR_MECHANISM_PARAM_INVALID);
  ASSERT_EQ(F().C_DecryptInit(session_, &pkcs, priv), CKR_OK);
  // A second init while a decrypt is open is refused, and the open operation is kept.
  EXPECT_EQ(F().C_DecryptInit(session_, &pkcs, priv), CKR_OPERATION_ACTIVE);
}

TEST_F(TestmodCryptoTest, AnOperationWhoseKeyIsGoneFails) {
  CK_OBJECT_HANDLE pub, priv;
  Generate(1024, pub, priv);
  CK_MECHANISM pkcs = {CKM_RSA_PKCS, nullptr, 0};
  ByteVector data = Bytes("abc"), signature(128);
  CK_ULONG length = 128;
  ASSERT_EQ(F().C_SignInit(session_, &pkcs, priv), CKR_OK);
  // Logging out makes the private key unreachable while the sign operation is still open. The
  // operation holds only the handle, so the next C_Sign fails on the key.
  ASSERT_EQ(F().C_Logout(session_), CKR_OK);
  EXPECT_EQ(F().C_Sign(session_, data.data(), 3, signature.data(), &length),
            CKR_KEY_HANDLE_INVALID);
  ASSERT_EQ(Login(session_, CKU_USER, "1234"), CKR_OK);
  ASSERT_EQ(F().C_SignInit(session_, &pkcs, priv), CKR_OK);
  // Destroying the key mid-operation gives the same result as losing it to a logout.
  ASSERT_EQ(F().C_DestroyObject(session_, priv), CKR_OK);
  EXPECT_EQ(F().C_Sign(session_, data.data(), 3, signature.data(), &length),
            CKR_KEY_HANDLE_INVALID);
}

class TestmodSessionKeyTest : public ModuleTest {};

TEST_F(TestmodSessionKeyTest, PublicSessionMakesAndUsesItsPrivateSessionKey) {
  // No login here: the key is a session object (CKA_TOKEN false), so CKA_PRIVATE true does not
  // require one.
  const CK_SESSION_HANDLE session = Open();
  ByteVector key(16);
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  Template t = SessionKeyTemplate(key);
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  CK_OBJECT_HANDLE handle = 0;
  ASSERT_EQ(F().C_GenerateKey(session, &vendor, t.data(), t.size(), &handle), CKR_OK);
  const ByteVector data = Bytes("thirty-two bytes of plain text!!");
  ByteVector cipher, plain;
  ASSERT_EQ(Run(F().C_EncryptInit, F().C_Encrypt, session, kVendorMechanism, handle, data, cipher),
            CKR_OK);
  // This cipher is the data XORed with the 16-byte key repeated, so 32 bytes use the key twice.
  EXPECT_EQ(cipher, Xor(data, key));
  ASSERT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session, kVendorMechanism, handle, cipher, plain),
            CKR_OK);
  EXPECT_EQ(plain, data);
  // A 17-byte input is refused with CKR_DATA_LEN_RANGE, while 32 bytes were accepted above.
  EXPECT_EQ(Run(F().C_EncryptInit, F().C_Encrypt, session, kVendorMechanism, handle, ByteVector(17),
                cipher),
            CKR_DATA_LEN_RANGE);
  EXPECT_EQ(F().C_DestroyObject(session, handle), CKR_OK);
}

TEST_F(TestmodSessionKeyTest, APrivateTokenKeyStillNeedsALogin) {
  Template t;
  // Same key shape as the session key but stored on the token. Private token objects need a user
  // login.
  t.Number(CKA_CLASS, CKO_SECRET_KEY)
      .Number(CKA_KEY_TYPE, kVendorMechanism)
      .Flag(CKA_TOKEN, true)
      .Flag(CKA_PRIVATE, true)
      .Bytes(CKA_VALUE, ByteVector(16, 1));
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  CK_OBJECT_HANDLE handle = 0;
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(F().C_GenerateKey(session, &vendor, t.data(), t.size(), &handle),
            CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_USER, "1234"), CKR_OK);
  EXPECT_EQ(F().C_GenerateKey(session, &vendor, t.data(), t.size(), &handle), CKR_OK);
}

TEST_F(TestmodSessionKeyTest, RandomBytesCountOnFromCallToCall) {
  const CK_SESSION_HANDLE session = Open();
  ByteVector first(3), second(2);
  // Random bytes are a counter that carries on across calls: three bytes give 0 1 2 and the next
  // two give 3 4.
  ASSERT_EQ(F().C_GenerateRandom(session, first.data(), 3), CKR_OK);
  ASSERT_EQ(F().C_GenerateRandom(session, second.data(), 2), CKR_OK);
  EXPECT_EQ(first, (ByteVector{0, 1, 2}));
  EXPECT_EQ(second, (ByteVector{3, 4}));
  // A null buffer is allowed only when zero bytes are asked for.
  EXPECT_EQ(F().C_GenerateRandom(session, nullptr, 0), CKR_OK);
  EXPECT_EQ(F().C_GenerateRandom(session, nullptr, 4), CKR_ARGUMENTS_BAD);
}

class TestmodBadInputTest : public ModuleTest {};

TEST_F(TestmodBadInputTest, ForbiddenNullsAreRefused) {
  const CK_SESSION_HANDLE session = Open();
  CK_MECHANISM pkcs = {CKM_RSA_PKCS, nullptr, 0};
  CK_ULONG length = 0;
  CK_OBJECT_HANDLE a, b;
  // A non-zero value length with a null pointer is refused when the object is created.
  CK_ATTRIBUTE nullValue = {CKA_LABEL, nullptr, 4};
  EXPECT_EQ(F().C_GetInfo(nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_GetSlotList(CK_TRUE, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_GetTokenInfo(0, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_Login(session, CKU_USER, nullptr, 4), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_CreateObject(session, nullptr, 3, &a), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_CreateObject(session, &nullValue, 1, &a), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_GenerateKeyPair(session, nullptr, nullptr, 0, nullptr, 0, &a, &b),
            CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F().C_SignInit(session, nullptr, 1), CKR_ARGUMENTS_BAD);
  // With no sign operation started, the state check answers before the null arguments are looked
  // at.
  EXPECT_EQ(F().C_Sign(session, nullptr, 0, nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
  // 12345 is a handle that no object has.
  EXPECT_EQ(F().C_EncryptInit(session, &pkcs, 12345), CKR_KEY_HANDLE_INVALID);
  EXPECT_EQ(F().C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(TestmodBadInputTest, UnknownSessionsAndObjectsAreRefused) {
  // 4242 is a handle never returned by C_OpenSession, so every session-taking call refuses it.
  const CK_SESSION_HANDLE unknown = 4242;
  CK_SESSION_INFO info;
  CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 0};
  EXPECT_EQ(F().C_CloseSession(unknown), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(F().C_GetSessionInfo(unknown, &info), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(Login(unknown, CKU_USER, "1234"), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(F().C_FindObjectsInit(unknown, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(F().C_GenerateRandom(unknown, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(F().C_GetAttributeValue(session, 777, &label, 1), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(F().C_DestroyObject(session, 777), CKR_OBJECT_HANDLE_INVALID);
  // Digesting is not implemented at all, so even a null mechanism gets CKR_FUNCTION_NOT_SUPPORTED.
  EXPECT_EQ(F().C_DigestInit(session, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace
}  // namespace vexa::test
