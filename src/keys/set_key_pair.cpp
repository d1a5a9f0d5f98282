#include "binding/session.h"
#include "binding/template.h"
#include "keys/conformant_template.h"
#include "keys/key_pairs.h"
#include "keys/key_records.h"
#include "keys/key_session.h"

namespace vexa::keys {

namespace {

constexpr int32_t kNoSession = -58;  // session not opened, or cached PIN refused
constexpr int32_t kImportFailed = -59;

using binding::Attribute;
using binding::kFalse;
using binding::kTrue;

// One value of the record as an attribute: the byte range of its field that
// the import sends.
CK_ATTRIBUTE RecordValue(CK_ATTRIBUTE_TYPE type, const uint8_t *record,
                         const Field &field) noexcept {
  return Attribute::Bytes(type, SentBytes(record, field), field.sent);
}

}  // namespace

int32_t SetKeyPair(const char *keyId, uint8_t *record) noexcept {
  binding::Session session;
  if (session.Open() != CKR_OK) return kNoSession;
  // Only CKR_OK counts; after a refusal the session closes without logout.
  if (session.LoginWithCachedPin() != CKR_OK) {
    session.SkipLogout();
    return kNoSession;
  }

  // A key the fixed ranges would cut is refused before the prior key goes.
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

}  // namespace vexa::keys
