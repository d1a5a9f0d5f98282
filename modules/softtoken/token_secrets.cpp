#include "softtoken/token_secrets.h"

#include <openssl/crypto.h>

#include "softtoken/pin_record.h"
#include "softtoken/soft_crypto.h"

namespace vexa::modules::soft {

CK_RV TokenSecrets::CheckPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin,
                             CK_ULONG length) {
  PinRecordFields record;
  // No record: the user PIN after C_InitToken, which nothing opens.
  if (!DecodePinRecord(token.Pin(owner), record) || !PinFitsRecord(record, pin, length)) {
    return CKR_PIN_INCORRECT;
  }
  const Bytes key = DerivePinKey(record, pin, length);
  if (key.empty()) return CKR_FUNCTION_FAILED;
  if (key.size() != record.sealed.size() ||
      CRYPTO_memcmp(key.data(), record.sealed.data(), key.size()) != 0) {
    return CKR_PIN_INCORRECT;
  }
  // A record weaker than one made today is made again from the PIN.
  if (record.scheme != PinScheme::kFromPin || record.iterations < iterations_) {
    return SetPin(token, owner, pin, length);
  }
  return CKR_OK;
}

CK_RV TokenSecrets::SetPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) {
  PinRecordFields record;
  record.scheme = PinScheme::kFromPin;
  record.iterations = iterations_;
  record.salt = RandomString(kPinSaltLength);
  if (record.salt.empty()) return CKR_FUNCTION_FAILED;
  record.sealed = DerivePinKey(record, pin, length);
  if (record.sealed.empty()) return CKR_FUNCTION_FAILED;
  token.Pin(owner) = EncodePinRecord(record);
  token.changed = true;
  return CKR_OK;
}

CK_RV TokenSecrets::UpgradeFormatOne(StoreImage &image) {
  const struct {
    PinOwner owner;
    const StoreImage::FormatOnePin &pin;
  } pins[] = {{PinOwner::kUser, image.formatOneUser}, {PinOwner::kOfficer, image.formatOneOfficer}};
  for (const auto &[owner, formatOne] : pins) {
    // A user PIN that C_InitToken took away has no record.
    if (owner == PinOwner::kUser && !image.state.userPinInitialized) continue;
    PinRecordFields record;
    record.scheme = PinScheme::kFromFormatOneDigest;
    record.iterations = iterations_;
    record.salt = RandomString(kPinSaltLength);
    record.formerSalt = formatOne.salt;
    if (record.salt.empty()) return CKR_FUNCTION_FAILED;
    record.sealed = DeriveFromFormatOneDigest(record, formatOne.digest);
    if (record.sealed.empty()) return CKR_FUNCTION_FAILED;
    image.state.Pin(owner) = EncodePinRecord(record);
  }
  image.formatOneUser = {};
  image.formatOneOfficer = {};
  image.version = kStoreVersion;
  return CKR_OK;
}

}  // namespace vexa::modules::soft
