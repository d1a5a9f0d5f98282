#include "keys/get_public_key.h"

#include "binding/session.h"
#include "binding/template.h"
#include "keys/key_records.h"
#include "keys/key_session.h"

namespace vexa::keys {

namespace {

constexpr int32_t kOpenFailed = -5;
constexpr int32_t kSearchInitFailed = -6;
constexpr int32_t kKeyNotFound = -7;
constexpr int32_t kReadFailed = -8;

constexpr CK_ULONG kSearchCapacity = 10;

}  // namespace

using binding::Attribute;
using binding::CountOf;

int32_t GetPublicKey(const char *keyId, uint32_t /*passedOn*/, uint8_t *record) noexcept {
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

}  // namespace vexa::keys
