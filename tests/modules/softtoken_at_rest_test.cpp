// What the soft token's store file gives away to someone who has a copy of
// it: no byte of a private value, and nothing a wrong PIN opens. The file
// is read the way its format is documented (store_layout.h) and opened
// offline as an attacker would.
#include <openssl/core_names.h>

#include <cstring>

#include "softtoken_fixture.h"
#include "store_layout.h"

namespace vexa::test {
namespace {

constexpr std::uint8_t kUser = 1;
constexpr std::uint8_t kOfficer = 2;

// A key of the session-key cipher with the given value.
Template SecretKey(const ByteVector &value, bool token, bool isPrivate) {
  Template t;
  t.Number(CKA_CLASS, CKO_SECRET_KEY)
      .Number(CKA_KEY_TYPE, kVendorMechanism)
      .Flag(CKA_TOKEN, token)
      .Flag(CKA_PRIVATE, isPrivate)
      .Flag(CKA_ENCRYPT, true)
      .Bytes(CKA_VALUE, value);
  return t;
}

class SoftTokenAtRest : public SoftTokenTest {
 protected:
  StoreLayout Layout() {
    StoreLayout layout;
    EXPECT_TRUE(ReadStoreLayout(StoreBytes(), layout));
    return layout;
  }

  // The token key, opened offline from the owner's record with `pin`;
  // nullopt when the PIN does not open it.
  std::optional<ByteVector> OpenTokenKey(const StoreLayout &layout, std::uint8_t owner,
                                         const std::string &pin) {
    RecordLayout record;
    EXPECT_TRUE(
        ReadRecordLayout(owner == kUser ? layout.userRecord : layout.officerRecord, record));
    EXPECT_EQ(record.scheme, 1);
    return GcmOpen(DerivePinKey(record, pin), record.sealed,
                   RecordAssociatedData(layout.keyId, owner));
  }
};

// Every 8-byte window of every private value, of a key imported with
// C_CreateObject and of one made on the token, of a private data object
// and of a token secret key: none is in the file.
TEST_F(SoftTokenAtRest, NoPrivateValueReachesTheStoreFile) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  std::vector<ByteVector> secrets;

  Pkey imported = GenerateRsa(1024);
  Template import = ImportTemplate(imported.get(), "imported");
  CK_OBJECT_HANDLE key;
  ASSERT_EQ(F().C_CreateObject(session, import.data(), import.size(), &key), CKR_OK);
  for (ByteVector &part : PrivateParts(imported.get())) secrets.push_back(std::move(part));

  Template pub = GeneratedPublicTemplate("generated", 1024);
  // Readable, so that the test knows its parts.
  Template priv;
  priv.Number(CKA_CLASS, CKO_PRIVATE_KEY)
      .Text(CKA_ID, "generated")
      .Flag(CKA_TOKEN, true)
      .Flag(CKA_SENSITIVE, false)
      .Flag(CKA_EXTRACTABLE, true)
      .Flag(CKA_SIGN, true);
  CK_MECHANISM generate = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicKey, privateKey;
  ASSERT_EQ(F().C_GenerateKeyPair(session, &generate, pub.data(), pub.size(), priv.data(),
                                  priv.size(), &publicKey, &privateKey),
            CKR_OK);
  for (CK_ATTRIBUTE_TYPE type : {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1,
                                 CKA_EXPONENT_2, CKA_COEFFICIENT}) {
    secrets.push_back(Read(session, privateKey, type));
  }

  CreateData(session, "private note", "a private value of the user", true);
  secrets.push_back(Bytes("a private value of the user"));
  const ByteVector secretKey = Bytes("sixteen key byte");
  Template secret = SecretKey(secretKey, true, true);
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  CK_OBJECT_HANDLE secretHandle;
  ASSERT_EQ(F().C_GenerateKey(session, &vendor, secret.data(), secret.size(), &secretHandle),
            CKR_OK);
  secrets.push_back(secretKey);

  // The PINs change: the token key is wrapped anew, the objects stay sealed.
  ByteVector oldPin = Bytes(kSoftUserPin), newPin = Bytes("86420913");
  ASSERT_EQ(F().C_SetPIN(session, oldPin.data(), 4, newPin.data(), 8), CKR_OK);
  CreateData(session, "public note", "a value anyone may read", false);
  Restart();

  const ByteVector store = StoreBytes();
  // The search finds what is there.
  ASSERT_TRUE(ContainsAnyWindow(store, Bytes("a value anyone may read")));
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    ASSERT_GE(secrets[i].size(), 16u) << "value " << i;
    EXPECT_FALSE(ContainsAnyWindow(store, secrets[i])) << "value " << i << " is in the store";
  }
  EXPECT_FALSE(std::filesystem::exists(Folder() / "softtoken.store.new"));

  // And the token still serves them.
  const CK_SESSION_HANDLE again = Open();
  ASSERT_EQ(Login(again, CKU_USER, "86420913"), CKR_OK);
  Template byId;
  byId.Number(CKA_CLASS, CKO_PRIVATE_KEY).Text(CKA_ID, "generated");
  const auto found = Find(again, byId);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Read(again, found[0], CKA_PRIVATE_EXPONENT), secrets[6]);
}

// Offline, with a copy of the file: each PIN opens the token key from its
// own record only, a wrong PIN opens nothing, and the key opens each
// object only under that object's identity.
TEST_F(SoftTokenAtRest, OnlyTheRightPinOpensTheTokenKeyOffline) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  CreateData(session, "first", "first private value", true);
  CreateData(session, "second", "second private value", true);
  CreateData(session, "public", "public value", false);

  const StoreLayout layout = Layout();
  ASSERT_EQ(layout.version, 2u);
  EXPECT_EQ(layout.keyId.size(), 16u);
  EXPECT_FALSE(OpenTokenKey(layout, kUser, "7306"));
  EXPECT_FALSE(OpenTokenKey(layout, kUser, std::string(kSoftUserPin) + '\0'));
  EXPECT_FALSE(OpenTokenKey(layout, kUser, kSoftOfficerPin));
  EXPECT_FALSE(OpenTokenKey(layout, kOfficer, kSoftUserPin));
  const auto key = OpenTokenKey(layout, kUser, kSoftUserPin);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(OpenTokenKey(layout, kOfficer, kSoftOfficerPin), key);
  // A record is bound to its owner.
  RecordLayout user;
  ASSERT_TRUE(ReadRecordLayout(layout.userRecord, user));
  EXPECT_FALSE(GcmOpen(DerivePinKey(user, kSoftUserPin), user.sealed,
                       RecordAssociatedData(layout.keyId, kOfficer)));

  std::vector<const StoreLayout::Object *> sealed;
  for (const auto &object : layout.objects) {
    if (object.sealed) sealed.push_back(&object);
  }
  ASSERT_EQ(sealed.size(), 2u);
  const auto first =
      GcmOpen(*key, sealed[0]->blob, ObjectAssociatedData(layout.keyId, sealed[0]->serial));
  ASSERT_TRUE(first);
  EXPECT_TRUE(ContainsAnyWindow(*first, Bytes("first private value"), 19));
  EXPECT_FALSE(
      GcmOpen(*key, sealed[0]->blob, ObjectAssociatedData(layout.keyId, sealed[1]->serial)));
  ByteVector otherKey = *key;
  otherKey[0] ^= 1;
  EXPECT_FALSE(
      GcmOpen(otherKey, sealed[1]->blob, ObjectAssociatedData(layout.keyId, sealed[1]->serial)));

  // C_InitToken: a new key under the officer PIN, the old one opens nothing.
  ASSERT_EQ(F().C_CloseAllSessions(0), CKR_OK);
  ByteVector officer = Bytes(kSoftOfficerPin);
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof label);
  ASSERT_EQ(F().C_InitToken(0, officer.data(), 6, label), CKR_OK);
  const StoreLayout renewed = Layout();
  EXPECT_TRUE(renewed.userRecord.empty());
  EXPECT_NE(renewed.keyId, layout.keyId);
  const auto newKey = OpenTokenKey(renewed, kOfficer, kSoftOfficerPin);
  ASSERT_TRUE(newKey);
  EXPECT_NE(newKey, key);
}

// Private objects are in memory in the clear only while someone holds the
// token key: a logged-in user or officer, or the login cache after them.
TEST_F(SoftTokenAtRest, PrivateObjectsAreSealedAwayWhenNobodyHoldsTheKey) {
  Template privateLabel;
  privateLabel.Text(CKA_LABEL, "private note");
  const auto privateCount = [&] {
    return Control().CountObjects(privateLabel.data(), privateLabel.size());
  };
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  CreateData(session, "private note", "private value", true);
  CreateData(session, "public note", "public value", false);
  EXPECT_EQ(privateCount(), 1u);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  EXPECT_EQ(privateCount(), 1u) << "the login cache keeps the key";
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(privateCount(), 0u);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 2u);
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  EXPECT_EQ(privateCount(), 1u);
  Restart();
  EXPECT_EQ(privateCount(), 0u);
  // A PIN checked without a login leaves nothing open.
  ByteVector pin = Bytes(kSoftUserPin);
  ASSERT_EQ(F().C_SetPIN(Open(), pin.data(), 4, pin.data(), 4), CKR_OK);
  EXPECT_EQ(privateCount(), 0u);
}

// A key the token keeps is sealed, so it must be a private object.
TEST_F(SoftTokenAtRest, TokenKeysThatAreNotPrivateAreRefused) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  Pkey generated = GenerateRsa(1024);
  Template publicPrivateKey;
  publicPrivateKey.Number(CKA_CLASS, CKO_PRIVATE_KEY)
      .Number(CKA_KEY_TYPE, CKK_RSA)
      .Flag(CKA_TOKEN, true)
      .Flag(CKA_PRIVATE, false)
      .Bytes(CKA_MODULUS, RsaPart(generated.get(), OSSL_PKEY_PARAM_RSA_N))
      .Bytes(CKA_PUBLIC_EXPONENT, RsaPart(generated.get(), OSSL_PKEY_PARAM_RSA_E))
      .Bytes(CKA_PRIVATE_EXPONENT, PrivateParts(generated.get())[0]);
  CK_OBJECT_HANDLE handle;
  EXPECT_EQ(F().C_CreateObject(session, publicPrivateKey.data(), publicPrivateKey.size(), &handle),
            CKR_TEMPLATE_INCONSISTENT);
  Template secret = SecretKey(ByteVector(16, 3), true, false);
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  EXPECT_EQ(F().C_GenerateKey(session, &vendor, secret.data(), secret.size(), &handle),
            CKR_TEMPLATE_INCONSISTENT);
  // A session key that is not private stays allowed: it never reaches the
  // store.
  Template sessionKey = SecretKey(ByteVector(16, 3), false, false);
  EXPECT_EQ(F().C_GenerateKey(session, &vendor, sessionKey.data(), sessionKey.size(), &handle),
            CKR_OK);
}

}  // namespace
}  // namespace vexa::test
