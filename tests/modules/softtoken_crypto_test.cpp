// The soft token's cryptography, every result checked with OpenSSL: RSA key
// generation and import, sign, encrypt and decrypt, the session-key cipher
// (AES-128-ECB), random bytes, and the strict mode's refusals.
#include <gmock/gmock.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <array>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

// Each test starts with its own session logged in as the user, so private-key operations in the
// test bodies need no login of their own; session_ is that session.
class SoftTokenCrypto : public SoftTokenTest {
 protected:
  void SetUp() override {
    SoftTokenTest::SetUp();
    session_ = Open();
    // An ASSERT failing in SetUp ends the test before its body runs, so no test goes on with an
    // unauthenticated session.
    ASSERT_EQ(Login(session_, CKU_USER, kSoftUserPin), CKR_OK);
  }

  // Builds an OpenSSL key from the modulus and public exponent read from the token object; a
  // private key works here too, since it carries both attributes as the first test checks.
  Pkey PublicKeyOf(CK_OBJECT_HANDLE key) {
    return RsaKey(Read(session_, key, CKA_MODULUS), Read(session_, key, CKA_PUBLIC_EXPONENT));
  }

  CK_SESSION_HANDLE session_ = 0;
};

TEST_F(SoftTokenCrypto, GeneratedKeysSignUnderBothMechanisms) {
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(GenerateKeyPair(session_, "k", 1024, pub, priv), CKR_OK);
  // Both halves of a generated pair share one modulus, and with no exponent given the exponent is
  // 65537, stored as the three bytes 01 00 01.
  EXPECT_EQ(Read(session_, priv, CKA_MODULUS), Read(session_, pub, CKA_MODULUS));
  EXPECT_EQ(Read(session_, priv, CKA_PUBLIC_EXPONENT), (ByteVector{1, 0, 1}));
  Pkey key = PublicKeyOf(priv);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);

  const ByteVector data = Bytes("a digest info of twenty");
  ByteVector signature;
  // Recover undoes the signature with OpenSSL's public key, so getting the input back under PKCS#1
  // padding shows the token padded and exponentiated correctly.
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_PKCS, priv, data, signature), CKR_OK);
  EXPECT_EQ(Recover(key.get(), signature, RSA_PKCS1_PADDING), data);

  // 128 bytes is the full length of a 1024-bit modulus; the leading zero keeps the value below the
  // modulus, whose top byte is at least 0x80.
  ByteVector raw(128, 0x5C);
  raw[0] = 0x00;
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_X_509, priv, raw, signature), CKR_OK);
  EXPECT_EQ(Recover(key.get(), signature, RSA_NO_PADDING), raw);
  // Short raw data is right-aligned in zeros.
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_X_509, priv, {0x01, 0x02}, signature),
            CKR_OK);
  // Two input bytes signed raw must come back as 126 zeros followed by 01 02.
  ByteVector expected(128, 0);
  expected[126] = 0x01;
  expected[127] = 0x02;
  EXPECT_EQ(Recover(key.get(), signature, RSA_NO_PADDING), expected);
}

TEST_F(SoftTokenCrypto, KeySizesAndExponentsComeFromTheTemplate) {
  struct Case {
    CK_ULONG bits;
    ByteVector exponent;
  };
  // 512 bits with exponent 3, 2048 bits with 65537, and 1000 bits, not a whole number of bytes,
  // with exponent 0x11, so the bit count must be honoured exactly rather than rounded to bytes.
  for (const Case &c : {Case{512, {0x03}}, Case{2048, {0x01, 0x00, 0x01}}, Case{1000, {0x11}}}) {
    Template pub;
    // CKA_TOKEN false keeps the generated keys as session objects, so the loop leaves nothing in
    // the store.
    pub.Flag(CKA_TOKEN, false)
        .Number(CKA_MODULUS_BITS, c.bits)
        .Bytes(CKA_PUBLIC_EXPONENT, c.exponent);
    Template priv;
    priv.Flag(CKA_TOKEN, false).Flag(CKA_SIGN, true);
    CK_MECHANISM generate = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey, privateKey;
    ASSERT_EQ(F().C_GenerateKeyPair(session_, &generate, pub.data(), pub.size(), priv.data(),
                                    priv.size(), &publicKey, &privateKey),
              CKR_OK);
    Pkey key = PublicKeyOf(publicKey);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), static_cast<int>(c.bits));
    // The exponent reads back byte for byte as given, with no leading zero added or removed.
    EXPECT_EQ(Read(session_, privateKey, CKA_PUBLIC_EXPONENT), c.exponent);
  }
}

TEST_F(SoftTokenCrypto, EncryptionMeetsOpenSslBothWays) {
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(GenerateKeyPair(session_, "k", 1024, pub, priv), CKR_OK);
  Pkey key = PublicKeyOf(priv);
  const ByteVector message = Bytes("the session secret");

  // OpenSSL encrypts, the token decrypts.
  ByteVector plain;
  // Token decryption of an OpenSSL PKCS#1 ciphertext must return the original message.
  ASSERT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session_, CKM_RSA_PKCS, priv,
                OpenSslEncrypt(key.get(), message), plain),
            CKR_OK);
  EXPECT_EQ(plain, message);

  // The token encrypts with a temporary public key, the token decrypts.
  Template temporary = EncryptionKeyTemplate(Read(session_, priv, CKA_MODULUS),
                                             Read(session_, priv, CKA_PUBLIC_EXPONENT));
  CK_OBJECT_HANDLE encryptKey;
  // The public half is imported as a separate object so the token itself can encrypt.
  ASSERT_EQ(F().C_CreateObject(session_, temporary.data(), temporary.size(), &encryptKey), CKR_OK);
  ByteVector cipher;
  ASSERT_EQ(
      Run(F().C_EncryptInit, F().C_Encrypt, session_, CKM_RSA_PKCS, encryptKey, message, cipher),
      CKR_OK);
  // RSA ciphertext is always the modulus length: 128 bytes for 1024 bits.
  EXPECT_EQ(cipher.size(), 128u);
  ASSERT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session_, CKM_RSA_PKCS, priv, cipher, plain),
            CKR_OK);
  EXPECT_EQ(plain, message);

  // Flipping one bit of the ciphertext must end in CKR_ENCRYPTED_DATA_INVALID rather than in some
  // returned plaintext.
  cipher[5] ^= 0x40;
  EXPECT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session_, CKM_RSA_PKCS, priv, cipher, plain),
            CKR_ENCRYPTED_DATA_INVALID);
}

TEST_F(SoftTokenCrypto, ImportedKeysSignAndDecryptAsOpenSslExpects) {
  Pkey generated = GenerateRsa(1024);
  Template import = ImportTemplate(generated.get(), "imported");
  CK_OBJECT_HANDLE key;
  ASSERT_EQ(F().C_CreateObject(session_, import.data(), import.size(), &key), CKR_OK);
  // An imported key was never generated inside the token, so CKA_ALWAYS_SENSITIVE and CKA_LOCAL
  // are both false.
  EXPECT_EQ(Read(session_, key, CKA_ALWAYS_SENSITIVE), ByteVector{CK_FALSE});
  EXPECT_EQ(Read(session_, key, CKA_LOCAL), ByteVector{CK_FALSE});

  const ByteVector data = Bytes("imported key data");
  ByteVector signature, plain;
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session_, CKM_RSA_PKCS, key, data, signature), CKR_OK);
  EXPECT_EQ(Recover(generated.get(), signature, RSA_PKCS1_PADDING), data);
  ASSERT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session_, CKM_RSA_PKCS, key,
                OpenSslEncrypt(generated.get(), data), plain),
            CKR_OK);
  EXPECT_EQ(plain, data);

  // The key lives on: another process of the store signs the same way.
  Restart();
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  Template byId;
  // After Restart the key is looked up again by class and ID instead of reusing the earlier
  // handle, and exactly one match is required.
  byId.Number(CKA_CLASS, CKO_PRIVATE_KEY).Text(CKA_ID, "imported");
  const auto found = Find(session, byId);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session, CKM_RSA_PKCS, found[0], data, signature),
            CKR_OK);
  EXPECT_EQ(Recover(generated.get(), signature, RSA_PKCS1_PADDING), data);
}

TEST_F(SoftTokenCrypto, KeysOpenSslCannotUseAreRefusedAtCreation) {
  Pkey generated = GenerateRsa(1024);
  Template broken;
  // Only a modulus, with no exponents, is too little for OpenSSL to build a key from, and creation
  // reports an incomplete template.
  broken.Number(CKA_CLASS, CKO_PRIVATE_KEY)
      .Number(CKA_KEY_TYPE, CKK_RSA)
      .Bytes(CKA_MODULUS, RsaPart(generated.get(), OSSL_PKEY_PARAM_RSA_N));
  CK_OBJECT_HANDLE key;
  EXPECT_EQ(F().C_CreateObject(session_, broken.data(), broken.size(), &key),
            CKR_TEMPLATE_INCOMPLETE);
}

// OpenSSL would sign with these keys, recomputing with the private exponent
// when its CRT result fails to verify; a token that computes with the CRT
// values would sign wrongly. The soft token refuses them as they are made.
TEST_F(SoftTokenCrypto, PrivateKeysWhoseCrtValuesDoNotFitAreRefusedAtCreation) {
  Pkey generated = GenerateRsa(1024);
  const struct {
    const char *name;
    CrtNames crt;
  } cases[] = {
      {"primes swapped",
       {OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}},
      {"prime exponents swapped",
       {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT2,
        OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}},
      {"coefficient replaced",
       {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_EXPONENT1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Template import = ImportTemplate(generated.get(), "misfit", c.crt);
    CK_OBJECT_HANDLE key;
    EXPECT_EQ(F().C_CreateObject(session_, import.data(), import.size(), &key),
              CKR_ATTRIBUTE_VALUE_INVALID);
  }
  // A null template of length zero counts every object, so this shows no refused import left
  // anything behind.
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 0u);

  // The same values in their places are taken.
  Template import = ImportTemplate(generated.get(), "fit");
  CK_OBJECT_HANDLE key;
  // The same generated key with its values in order is accepted, so the refusals above come from
  // the misplacement alone.
  EXPECT_EQ(F().C_CreateObject(session_, import.data(), import.size(), &key), CKR_OK);
}

TEST_F(SoftTokenCrypto, OutputLengthRulesHoldForEverySinglePartCall) {
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(GenerateKeyPair(session_, "k", 2048, pub, priv), CKR_OK);
  CK_MECHANISM pkcs = {CKM_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(F().C_SignInit(session_, &pkcs, priv), CKR_OK);
  ByteVector data = Bytes("x");
  CK_ULONG length = 0;
  // A null output buffer asks only for the length: 256 bytes for a 2048-bit key.
  ASSERT_EQ(F().C_Sign(session_, data.data(), 1, nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 256u);
  ByteVector small(255);
  length = 255;
  // A buffer one byte short is refused with the needed length written back; the sign operation
  // stays active, so the next call succeeds without a new C_SignInit.
  EXPECT_EQ(F().C_Sign(session_, data.data(), 1, small.data(), &length), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 256u);
  ByteVector room(256);
  EXPECT_EQ(F().C_Sign(session_, data.data(), 1, room.data(), &length), CKR_OK);

  // Decryption reports the plaintext's own length.
  Pkey key = PublicKeyOf(priv);
  ByteVector cipher = OpenSslEncrypt(key.get(), Bytes("seven!!"));
  ASSERT_EQ(F().C_DecryptInit(session_, &pkcs, priv), CKR_OK);
  length = 0;
  // For decryption the queried length is the plaintext's own 7 bytes, not the 256 of the modulus.
  ASSERT_EQ(F().C_Decrypt(session_, cipher.data(), 256, nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 7u);
  ByteVector plain(7);
  ASSERT_EQ(F().C_Decrypt(session_, cipher.data(), 256, plain.data(), &length), CKR_OK);
  EXPECT_EQ(plain, Bytes("seven!!"));
}

TEST_F(SoftTokenCrypto, SessionKeyCipherIsAes128Ecb) {
  const CK_SESSION_HANDLE publicSession = Open();
  // The public session is opened first and the user then logged out, so the session key below is
  // made and used without any login.
  ASSERT_EQ(F().C_Logout(session_), CKR_OK);
  ByteVector key(16);
  // The key bytes run 0, 17, 34 up to 255.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i * 17);
  Template t = SessionKeyTemplate(key);
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  CK_OBJECT_HANDLE handle;
  ASSERT_EQ(F().C_GenerateKey(publicSession, &vendor, t.data(), t.size(), &handle), CKR_OK);
  const ByteVector data = Bytes("forty-eight bytes of data, three AES blocks.....");
  ASSERT_EQ(data.size(), 48u);
  ByteVector cipher, plain;
  ASSERT_EQ(
      Run(F().C_EncryptInit, F().C_Encrypt, publicSession, kVendorMechanism, handle, data, cipher),
      CKR_OK);
  // The ciphertext must equal OpenSSL's AES-128-ECB of the same 48 bytes, three blocks with no
  // padding added.
  EXPECT_EQ(cipher, AesEcb(true, key, data));
  ASSERT_EQ(
      Run(F().C_DecryptInit, F().C_Decrypt, publicSession, kVendorMechanism, handle, cipher, plain),
      CKR_OK);
  EXPECT_EQ(plain, data);
  // 20 bytes is not a whole number of 16-byte blocks, so encryption refuses it; 15 bytes fails
  // decryption the same way with its own return code.
  EXPECT_EQ(Run(F().C_EncryptInit, F().C_Encrypt, publicSession, kVendorMechanism, handle,
                ByteVector(20), cipher),
            CKR_DATA_LEN_RANGE);
  EXPECT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, publicSession, kVendorMechanism, handle,
                ByteVector(15), cipher),
            CKR_ENCRYPTED_DATA_LEN_RANGE);
  ASSERT_EQ(F().C_DestroyObject(publicSession, handle), CKR_OK);
  // Once the key is destroyed the store is empty, so the session key was the only object made.
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 0u);
}

TEST_F(SoftTokenCrypto, RandomBytesOfAnyLength) {
  ByteVector first(64), second(64);
  ASSERT_EQ(F().C_GenerateRandom(session_, first.data(), 64), CKR_OK);
  ASSERT_EQ(F().C_GenerateRandom(session_, second.data(), 64), CKR_OK);
  // Two 64-byte draws must differ.
  EXPECT_NE(first, second);
  // A zero length is accepted even with a null buffer.
  EXPECT_EQ(F().C_GenerateRandom(session_, nullptr, 0), CKR_OK);
  ByteVector large(100000);
  EXPECT_EQ(F().C_GenerateRandom(session_, large.data(), 100000), CKR_OK);
  ByteVector seed = Bytes("seed");
  EXPECT_EQ(F().C_SeedRandom(session_, seed.data(), 4), CKR_OK);
}

// Runs the same fixture with VEXA_SOFTTOKEN_STRICT set in BeforeInitialize and cleared in
// TearDown, so only these tests see strict mode.
class SoftTokenStrict : public SoftTokenCrypto {
 protected:
  void BeforeInitialize() override {
    SoftTokenCrypto::BeforeInitialize();
    setenv("VEXA_SOFTTOKEN_STRICT", "1", 1);
  }
  void TearDown() override {
    // Cleared before the base TearDown so no later test inherits strict mode.
    unsetenv("VEXA_SOFTTOKEN_STRICT");
    SoftTokenCrypto::TearDown();
  }
};

TEST_F(SoftTokenStrict, RefusesWhatConformantModulesRefuse) {
  CK_OBJECT_HANDLE pub, priv;
  // The key-pair helper's template and the import template are both refused in strict mode as
  // naming an attribute that cannot be set.
  EXPECT_EQ(GenerateKeyPair(session_, "k", 1024, pub, priv), CKR_ATTRIBUTE_READ_ONLY);

  Pkey generated = GenerateRsa(1024);
  Template import = ImportTemplate(generated.get(), "i");
  EXPECT_EQ(F().C_CreateObject(session_, import.data(), import.size(), &priv),
            CKR_ATTRIBUTE_READ_ONLY);

  const ByteVector modulus = RsaPart(generated.get(), OSSL_PKEY_PARAM_RSA_N);
  Template temporary = EncryptionKeyTemplate(modulus, {1, 0, 1});
  EXPECT_EQ(F().C_CreateObject(session_, temporary.data(), temporary.size(), &pub),
            CKR_ATTRIBUTE_READ_ONLY);
  // CKA_DECRYPT on a public key is refused as an attribute of the wrong type, not as read-only.
  Template withDecrypt;
  withDecrypt.Number(CKA_CLASS, CKO_PUBLIC_KEY)
      .Number(CKA_KEY_TYPE, CKK_RSA)
      .Flag(CKA_DECRYPT, true)
      .Bytes(CKA_MODULUS, modulus)
      .Bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1});
  EXPECT_EQ(F().C_CreateObject(session_, withDecrypt.data(), withDecrypt.size(), &pub),
            CKR_ATTRIBUTE_TYPE_INVALID);
  // None of the refused calls created an object, even though the output handles were passed in.
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 0u);

  // The session-key template passes in strict mode too.
  Template key = SessionKeyTemplate(ByteVector(16, 3));
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  // The session-key template passes strict mode without change and works even while the user is
  // logged in.
  EXPECT_EQ(F().C_GenerateKey(session_, &vendor, key.data(), key.size(), &pub), CKR_OK);
}

}  // namespace
}  // namespace vexa::test
