#include "keys/key_pairs.h"

#include "binding/call_arguments.h"
#include "binding/template.h"
#include "keys/conformant_template.h"
#include "keys/key_records.h"

namespace vexa::keys {

namespace {

using binding::Attribute;
using binding::CountOf;
using binding::kFalse;
using binding::kTrue;

constexpr CK_BYTE kPublicExponent65537[] = {0x01, 0x00, 0x01};

// No object: 0 is never a valid object handle.
constexpr CK_OBJECT_HANDLE kNoPriorKey = 0;

// Before a key pair is made under `keyId`: the first private RSA key that
// carries the identifier, kNoPriorKey when there is none. The search runs
// its three calls whatever they return, and no result is reported: a failed
// search lets the caller go on.
CK_OBJECT_HANDLE FindPriorPrivateKey(binding::Session &session, const char *keyId) noexcept {
  const CK_ATTRIBUTE search[] = {
      Attribute::Number(CKA_CLASS, kPrivateKeyClass),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Text(CKA_ID, keyId),
  };
  CK_OBJECT_HANDLE prior = kNoPriorKey;
  const binding::FindResult result =
      session.Find(search, CountOf(search), &prior, 1, binding::FindMode::kAlwaysRunAllThree);
  return result.Found() ? prior : kNoPriorKey;
}

// Once the new key is on the token: destroys the key FindPriorPrivateKey
// found (nothing for kNoPriorKey). A module that refused the new key keeps
// the earlier one. A failed destruction is not reported.
void DestroyPriorPrivateKey(binding::Session &session, CK_OBJECT_HANDLE prior) noexcept {
  if (prior != kNoPriorKey) session.Functions().C_DestroyObject(session.Handle(), prior);
}

// One value of a PrivateKeyRecord as an attribute: the byte range of its
// field that the import sends.
CK_ATTRIBUTE RecordValue(CK_ATTRIBUTE_TYPE type, const uint8_t *record,
                         const Field &field) noexcept {
  return Attribute::Bytes(type, SentBytes(record, field), field.sent);
}

}  // namespace

binding::FindResult FindKey(binding::Session &session, CK_OBJECT_CLASS keyClass, const char *keyId,
                            CK_OBJECT_HANDLE *handles, CK_ULONG capacity) noexcept {
  const CK_ATTRIBUTE search[] = {
      Attribute::Number(CKA_CLASS, keyClass),
      Attribute::Text(CKA_ID, keyId),
  };
  return session.Find(search, CountOf(search), handles, capacity);
}

int32_t GenerateKeyPair(const char *keyId, uint32_t modulusBits) noexcept {
  constexpr int32_t kOpenFailed = -58;
  constexpr int32_t kGenerateFailed = -59;

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  session.LoginWithCachedPin();  // not examined

  const CK_OBJECT_HANDLE prior = FindPriorPrivateKey(session, keyId);

  const CK_ULONG bits = modulusBits;
  CK_ATTRIBUTE publicKey[] = {
      Attribute::Number(CKA_CLASS, kPublicKeyClass),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Text(CKA_ID, keyId),
      Attribute::Flag(CKA_TOKEN, kTrue),
      Attribute::Flag(CKA_PRIVATE, kTrue),
      Attribute::Flag(CKA_MODIFIABLE, kTrue),
      Attribute::Flag(CKA_DERIVE, kFalse),
      Attribute::Flag(CKA_LOCAL, kFalse),
      Attribute::Flag(CKA_ENCRYPT, kTrue),
      Attribute::Flag(CKA_VERIFY, kTrue),
      Attribute::Flag(CKA_VERIFY_RECOVER, kTrue),
      Attribute::Flag(CKA_WRAP, kTrue),
      Attribute::Number(CKA_MODULUS_BITS, bits),
      Attribute::Bytes(CKA_PUBLIC_EXPONENT, kPublicExponent65537, sizeof kPublicExponent65537),
  };
  CK_ATTRIBUTE privateKey[] = {
      Attribute::Number(CKA_CLASS, kPrivateKeyClass),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Text(CKA_ID, keyId),
      Attribute::Flag(CKA_TOKEN, kTrue),
      Attribute::Flag(CKA_PRIVATE, kTrue),
      Attribute::Flag(CKA_MODIFIABLE, kTrue),
      Attribute::Flag(CKA_DERIVE, kFalse),
      Attribute::Flag(CKA_LOCAL, kFalse),
      Attribute::Flag(CKA_SENSITIVE, kTrue),
      Attribute::Flag(CKA_DECRYPT, kTrue),
      Attribute::Flag(CKA_SIGN, kTrue),
      Attribute::Flag(CKA_SIGN_RECOVER, kTrue),
      Attribute::Flag(CKA_UNWRAP, kTrue),
      Attribute::Flag(CKA_EXTRACTABLE, kTrue),
      Attribute::Flag(CKA_ALWAYS_SENSITIVE, kTrue),
      Attribute::Flag(CKA_NEVER_EXTRACTABLE, kTrue),
  };
  CK_MECHANISM mechanism = binding::Mechanism(CKM_RSA_PKCS_KEY_PAIR_GEN);
  CK_OBJECT_HANDLE newPublicKey = 0;
  CK_OBJECT_HANDLE newPrivateKey = 0;
  // A refused attribute brings one retry with the conformant subsets.
  if (GenerateKeyPairObjects(session, mechanism, publicKey, privateKey, &newPublicKey,
                             &newPrivateKey) != CKR_OK) {
    return kGenerateFailed;
  }

  // The new pair replaces the earlier one, and lives on as its private-key
  // object alone.
  DestroyPriorPrivateKey(session, prior);
  session.Functions().C_DestroyObject(session.Handle(), newPublicKey);
  return 0;
}

int32_t SetKeyPair(const char *keyId, uint8_t *record) noexcept {
  constexpr int32_t kNoSession = -58;  // session not opened, or cached PIN refused
  constexpr int32_t kImportFailed = -59;

  binding::Session session;
  if (session.Open() != CKR_OK) return kNoSession;
  // Only CKR_OK counts; after a refusal the session closes without logout.
  if (session.LoginWithCachedPin() != CKR_OK) {
    session.SkipLogout();
    return kNoSession;
  }

  // A key the fixed ranges would cut is refused before the prior key is sought.
  if (!FitsImportRanges(record)) return kImportFailed;

  const CK_OBJECT_HANDLE prior = FindPriorPrivateKey(session, keyId);
  SetRecordBits(record, kTokenKeyBits);

  namespace field = import_fields;
  CK_ATTRIBUTE privateKey[] = {
      Attribute::Number(CKA_CLASS, kPrivateKeyClass),
      Attribute::Flag(CKA_TOKEN, kTrue),
      Attribute::Flag(CKA_PRIVATE, kTrue),
      Attribute::Flag(CKA_MODIFIABLE, kTrue),
      Attribute::Text(CKA_LABEL, keyId),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Text(CKA_ID, keyId),
      Attribute::Empty(CKA_START_DATE),
      Attribute::Empty(CKA_END_DATE),
      Attribute::Flag(CKA_DERIVE, kFalse),
      Attribute::Flag(CKA_LOCAL, kFalse),
      Attribute::Empty(CKA_SUBJECT),
      Attribute::Flag(CKA_SENSITIVE, kTrue),
      Attribute::Flag(CKA_DECRYPT, kTrue),
      Attribute::Flag(CKA_SIGN, kTrue),
      Attribute::Flag(CKA_SIGN_RECOVER, kTrue),
      Attribute::Flag(CKA_UNWRAP, kTrue),
      Attribute::Flag(CKA_EXTRACTABLE, kFalse),
      Attribute::Flag(CKA_ALWAYS_SENSITIVE, kTrue),
      Attribute::Flag(CKA_NEVER_EXTRACTABLE, kTrue),
      RecordValue(CKA_MODULUS, record, field::kModulus),
      RecordValue(CKA_PUBLIC_EXPONENT, record, field::kExponent),
      RecordValue(CKA_PRIVATE_EXPONENT, record, field::kPrivateExponent),
      RecordValue(CKA_PRIME_1, record, field::kPrime1),
      RecordValue(CKA_PRIME_2, record, field::kPrime2),
      RecordValue(CKA_EXPONENT_1, record, field::kPrimeExponent1),
      RecordValue(CKA_EXPONENT_2, record, field::kPrimeExponent2),
      RecordValue(CKA_COEFFICIENT, record, field::kCoefficient),
  };
  CK_OBJECT_HANDLE key = 0;
  // A refused attribute brings one retry with the conformant subset.
  if (CreateKeyObject(session, privateKey, kPrivateKeyClass, &key) != CKR_OK) return kImportFailed;
  DestroyPriorPrivateKey(session, prior);
  return 0;
}

int32_t GetPublicKey(const char *keyId, uint32_t /*passedOn*/, uint8_t *record) noexcept {
  constexpr int32_t kOpenFailed = -5;
  constexpr int32_t kSearchInitFailed = -6;
  constexpr int32_t kKeyNotFound = -7;
  constexpr int32_t kReadFailed = -8;
  constexpr CK_ULONG kSearchCapacity = 10;

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  // Not examined: without a login the private key stays hidden and the
  // search below finds nothing.
  session.LoginWithCachedPin();

  CK_OBJECT_HANDLE keys[kSearchCapacity];
  const binding::FindResult search =
      FindKey(session, kPrivateKeyClass, keyId, keys, kSearchCapacity);
  if (search.InitFailed()) return kSearchInitFailed;
  if (!search.Found()) return kKeyNotFound;

  // The public half is read from the first private key found.
  uint8_t modulus[kLongestReadValue];
  uint8_t exponent[kLongestReadValue];
  CK_ATTRIBUTE read[] = {
      Attribute::Output(CKA_MODULUS, modulus, sizeof modulus),
      Attribute::Output(CKA_PUBLIC_EXPONENT, exponent, sizeof exponent),
  };
  if (session.Functions().C_GetAttributeValue(session.Handle(), keys[0], read, CountOf(read)) !=
      CKR_OK) {
    return kReadFailed;
  }
  // The lengths the module reports place the values in the record.
  if (!WritePublicKey(record, modulus, read[0].ulValueLen, exponent, read[1].ulValueLen)) {
    return kReadFailed;
  }
  return 0;
}

int32_t DeleteKey(const char *keyId) noexcept {
  constexpr int32_t kOpenFailed = -44;
  constexpr int32_t kSearchInitFailed = -45;

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  // No login: only the objects a session without a user sees are reached.

  CK_FUNCTION_LIST &functions = session.Functions();
  const CK_SESSION_HANDLE handle = session.Handle();
  // Any object class: the identifier alone decides.
  CK_ATTRIBUTE search[] = {
      Attribute::Text(CKA_ID, keyId),
  };
  if (functions.C_FindObjectsInit(handle, search, CountOf(search)) != CKR_OK) {
    return kSearchInitFailed;
  }
  // One object at a time, each destroyed before the next is asked for.
  for (;;) {
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG found = 0;
    if (functions.C_FindObjects(handle, &object, 1, &found) != CKR_OK || found == 0) break;
    functions.C_DestroyObject(handle, object);
  }
  functions.C_FindObjectsFinal(handle);
  return 0;
}

}  // namespace vexa::keys
