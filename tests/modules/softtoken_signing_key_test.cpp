// A signature is made with the private key the token holds at the time of
// the call, whatever this or another process did to the token before: the
// process keeps parsed keys between calls, and none of them may outlive
// the object it was made from.
#include <openssl/rsa.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

constexpr char kId[] = "signer";
constexpr char kNewPin[] = "2468";
constexpr CK_OBJECT_HANDLE kNoObject = 0;

class SoftTokenSigningKey : public SoftTokenTest {
 protected:
  CK_OBJECT_HANDLE KeyOf(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                         const std::string &id) {
    const auto found = Find(session, Template().Number(CKA_CLASS, objectClass).Text(CKA_ID, id));
    return found.size() == 1 ? found[0] : kNoObject;
  }

  // Signs with the private key of `id` and checks the signature with the
  // public key of `id` as the token holds it now.
  void ExpectSignedByTheCurrentKey(CK_SESSION_HANDLE session, const std::string &id) {
    const CK_OBJECT_HANDLE publicKey = KeyOf(session, CKO_PUBLIC_KEY, id);
    const CK_OBJECT_HANDLE privateKey = KeyOf(session, CKO_PRIVATE_KEY, id);
    ASSERT_NE(publicKey, kNoObject);
    ASSERT_NE(privateKey, kNoObject);
    const Pkey key = RsaKey(Read(session, publicKey, CKA_MODULUS),
                            Read(session, publicKey, CKA_PUBLIC_EXPONENT));
    ASSERT_TRUE(key);
    const ByteVector data = Bytes("twenty bytes of hash");
    ByteVector signature;
    ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session, CKM_RSA_PKCS, privateKey, data, signature),
              CKR_OK);
    EXPECT_EQ(Recover(key.get(), signature, RSA_PKCS1_PADDING), data);
    // A decryption takes the same key.
    ByteVector decrypted;
    ASSERT_EQ(Run(F().C_DecryptInit, F().C_Decrypt, session, CKM_RSA_PKCS, privateKey,
                  OpenSslEncrypt(key.get(), data), decrypted),
              CKR_OK);
    EXPECT_EQ(decrypted, data);
  }

  void GenerateSigner(CK_SESSION_HANDLE session, const std::string &id) {
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    ASSERT_EQ(GenerateKeyPair(session, id, 512, publicKey, privateKey), CKR_OK);
  }

  // C_SetPIN of the user PIN from `old` to `pin`.
  CK_RV SetUserPin(CK_SESSION_HANDLE session, const std::string &old, const std::string &pin) {
    ByteVector oldBytes = Bytes(old), newBytes = Bytes(pin);
    return F().C_SetPIN(session, oldBytes.data(), static_cast<CK_ULONG>(oldBytes.size()),
                        newBytes.data(), static_cast<CK_ULONG>(newBytes.size()));
  }
};

// Each event happens after a first signature, with the user logged in; the
// next login uses the PIN the event leaves.
TEST_F(SoftTokenSigningKey, EverySignatureIsMadeWithTheKeyTheTokenHoldsNow) {
  struct Event {
    const char *name;
    std::function<void(CK_SESSION_HANDLE &)> happen;
    const char *pinAfter;
  };
  const Event kEvents[] = {
      {"nothing", [](CK_SESSION_HANDLE &) {}, kSoftUserPin},
      {"another key signs in between",
       [&](CK_SESSION_HANDLE &session) {
         GenerateSigner(session, "other");
         ExpectSignedByTheCurrentKey(session, "other");
       },
       kSoftUserPin},
      {"the key is destroyed and another made under its id",
       [&](CK_SESSION_HANDLE &session) {
         ASSERT_EQ(F().C_DestroyObject(session, KeyOf(session, CKO_PRIVATE_KEY, kId)), CKR_OK);
         ASSERT_EQ(F().C_DestroyObject(session, KeyOf(session, CKO_PUBLIC_KEY, kId)), CKR_OK);
         GenerateSigner(session, kId);
       },
       kSoftUserPin},
      {"another process re-initialises the token and makes a key under the same id",
       [&](CK_SESSION_HANDLE &) {
         ASSERT_EQ(InChild([&] {
                     CK_UTF8CHAR label[32];
                     std::fill(std::begin(label), std::end(label), ' ');
                     ByteVector officer = Bytes(kSoftOfficerPin), user = Bytes(kSoftUserPin);
                     CK_SESSION_HANDLE child = 0;
                     CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
                     // The parent's sessions are its own: C_InitToken sees
                     // none in this process.
                     return F().C_InitToken(0, officer.data(), officer.size(), label) == CKR_OK &&
                            F().C_OpenSession(0, kRwSession, nullptr, nullptr, &child) == CKR_OK &&
                            Login(child, CKU_SO, kSoftOfficerPin) == CKR_OK &&
                            F().C_InitPIN(child, user.data(), user.size()) == CKR_OK &&
                            F().C_Logout(child) == CKR_OK &&
                            Login(child, CKU_USER, kSoftUserPin) == CKR_OK &&
                            GenerateKeyPair(child, kId, 512, publicKey, privateKey) == CKR_OK;
                   }),
                   0);
       },
       kSoftUserPin},
      {"C_Finalize and C_Initialize",
       [&](CK_SESSION_HANDLE &session) {
         Restart();
         session = Open();
       },
       kSoftUserPin},
      {"the user PIN changes",
       [&](CK_SESSION_HANDLE &session) {
         ASSERT_EQ(SetUserPin(session, kSoftUserPin, kNewPin), CKR_OK);
       },
       kNewPin},
  };
  for (const Event &event : kEvents) {
    SCOPED_TRACE(event.name);
    Restart();
    CK_SESSION_HANDLE session = Open();
    ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
    if (KeyOf(session, CKO_PRIVATE_KEY, kId) == kNoObject) GenerateSigner(session, kId);
    ExpectSignedByTheCurrentKey(session, kId);
    event.happen(session);
    F().C_Logout(session);
    ASSERT_EQ(Login(session, CKU_USER, event.pinAfter), CKR_OK);
    ExpectSignedByTheCurrentKey(session, kId);
    // Back to the first PIN for the next event.
    if (std::string(event.pinAfter) != kSoftUserPin) {
      ASSERT_EQ(SetUserPin(session, event.pinAfter, kSoftUserPin), CKR_OK);
    }
  }
}

}  // namespace
}  // namespace vexa::test
