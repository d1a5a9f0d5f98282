/*
 * Keeps the token key that seals private token objects, wraps it under keys derived from each PIN,
 * and remembers the last good PIN check. CheckPin opens the owner's record to recover the key.
 * Hold stores the key with the token's key id, and Follow uses it to open locked objects. Release
 * wipes the key and the cache and locks sealed objects again. Holds compares keyId_ with
 * token.keyId, so a key held across a reload that brought a new key id is refused and dropped.
 * SetPin, Renew and SealNewObjects need the key held, while UpgradeFormatOne works on a store
 * image with a key of its own.
 */
#include "softtoken/token_secrets.h"

#include <openssl/crypto.h>

#include "softtoken/byte_codec.h"
#include "softtoken/soft_crypto.h"

namespace vexa::modules::soft {
namespace {

// The associated data of a wrapped token key and of a sealed object: the
// token key id and the owner (1 user, 2 officer) or the object's serial.
Bytes WithNumber(const Bytes &keyId, std::uint64_t number, int length) {
  // Appends the low `length` bytes of `number`, most significant first, to the key id. With a
  // 16-byte id, the user owner gives 17 bytes ending 01, and serial 5 gives 24 bytes ending 00 00
  // 00 00 00 00 00 05. A record's associated data therefore never equals an object's, and a GCM
  // open with the wrong data fails.
  Bytes data = keyId;
  for (int shift = (length - 1) * 8; shift >= 0; shift -= 8) {
    data.push_back(static_cast<std::uint8_t>(number >> shift));
  }
  return data;
}
Bytes RecordData(const Bytes &keyId, PinOwner owner) {
  return WithNumber(keyId, owner == PinOwner::kUser ? 1 : 2, 1);
}
Bytes ObjectData(const Bytes &keyId, std::uint64_t serial) { return WithNumber(keyId, serial, 8); }

bool Seal(const Bytes &key, const Bytes &keyId, std::uint64_t serial, const Attributes &attributes,
          Bytes &sealed) {
  // An empty result from SealGcm is taken as failure. The serial in the associated data binds each
  // sealed list to its own object.
  sealed = SealGcm(key, EncodeAttributes(attributes), ObjectData(keyId, serial));
  return !sealed.empty();
}

}  // namespace

void LockSealed(Object &object) {
  // Drops every other attribute and its value but leaves `sealed` alone, so Follow can open the
  // object again later.
  object.attributes = Attributes();
  object.attributes.SetFlag(CKA_TOKEN, true);
  object.attributes.SetFlag(CKA_PRIVATE, true);
  object.locked = true;
}

bool TokenSecrets::Wrap(PinOwner owner, const Bytes &key, const Bytes &keyId, const Bytes &derived,
                        PinRecordFields &record, Bytes &encoded) {
  if (derived.empty()) return false;
  record.sealed = SealGcm(derived, key, RecordData(keyId, owner));
  if (record.sealed.empty()) return false;
  encoded = EncodePinRecord(record);
  return true;
}

void TokenSecrets::Hold(Token &token, Bytes key) {
  key_ = std::move(key);
  keyId_ = token.keyId;
  Follow(token);
}

CK_RV TokenSecrets::CheckPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin,
                             CK_ULONG length) {
  // Whatever the answer, what the cache held is no longer the last check.
  Forget();
  PinRecordFields record;
  // No record: the user PIN after C_InitToken, which nothing opens.
  if (!DecodePinRecord(token.Pin(owner), record) || !PinFitsRecord(record, pin, length)) {
    return CKR_PIN_INCORRECT;
  }
  const Bytes derived = DerivePinKey(record, pin, length);
  if (derived.empty()) return CKR_FUNCTION_FAILED;
  Bytes key;
  // GCM refuses to open under a wrong derived key, so a failed open means a wrong PIN. A key of
  // any other size is refused the same way.
  if (!OpenGcm(derived, record.sealed, RecordData(token.keyId, owner), key) ||
      key.size() != kGcmKeyLength) {
    return CKR_PIN_INCORRECT;
  }
  // Hold also runs Follow, which opens the locked objects with this key.
  Hold(token, std::move(key));
  // A record weaker than one made today is made again from the PIN.
  if (record.scheme != PinScheme::kFromPin || record.iterations < iterations_) {
    const CK_RV rv = SetPin(token, owner, pin, length);
    if (rv != CKR_OK) return rv;
  }
  // This must come after SetPin, because SetPin calls Forget and replaces the record. Caching
  // before it would store a record that Recalls then finds changed.
  Remember(token, owner, pin, length);
  return CKR_OK;
}

bool TokenSecrets::Recalls(const Token &token, PinOwner owner, const CK_UTF8CHAR *pin,
                           CK_ULONG length) const {
  // Every condition must hold: the same owner, a key still held for the token's current key id,
  // and a record unchanged byte for byte. Only then is the PIN's tag compared.
  if (!remembered_ || remembered_->owner != owner || !Holds(token) ||
      remembered_->record != token.Pin(owner)) {
    return false;
  }
  const Bytes tag = Tag(owner, pin, length);
  return !tag.empty() && tag.size() == remembered_->tag.size() &&
         CRYPTO_memcmp(tag.data(), remembered_->tag.data(), tag.size()) == 0;
}

Bytes TokenSecrets::Tag(PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) const {
  // Without a tag key nothing is cached, and the empty result makes Recalls answer false.
  if (tagKey_.empty()) return Bytes();
  Bytes data;
  Writer out(data);
  out.Number(owner == PinOwner::kUser ? 1 : 2, 1);
  out.Number(length, 4);
  out.Raw(pin, length);
  return HmacSha256(tagKey_, data);
}

void TokenSecrets::Remember(const Token &token, PinOwner owner, const CK_UTF8CHAR *pin,
                            CK_ULONG length) {
  // A fresh tag key for each entry means a tag computed for an earlier entry never matches.
  tagKey_ = RandomString(kGcmKeyLength);
  Remembered entry;
  entry.owner = owner;
  entry.tag = Tag(owner, pin, length);
  entry.record = token.Pin(owner);
  // If the tag could not be made, nothing is cached.
  if (!entry.tag.empty()) remembered_ = std::move(entry);
}

void TokenSecrets::Forget() {
  remembered_.reset();
  tagKey_.clear();
  // shrink_to_fit lets the buffer that held the tag key go, not only its length.
  tagKey_.shrink_to_fit();
}

CK_RV TokenSecrets::SetPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) {
  Forget();
  // Only a held key can be wrapped. A token whose key is not held, or is held for an older key id,
  // is refused.
  if (!Holds(token)) return CKR_USER_NOT_LOGGED_IN;
  PinRecordFields record;
  record.scheme = PinScheme::kFromPin;
  record.iterations = iterations_;
  record.salt = RandomString(kPinSaltLength);
  Bytes encoded;
  if (record.salt.empty() ||
      !Wrap(owner, key_, token.keyId, DerivePinKey(record, pin, length), record, encoded)) {
    return CKR_FUNCTION_FAILED;
  }
  token.Pin(owner) = std::move(encoded);
  // Marks the token changed so that the new record gets saved.
  token.changed = true;
  return CKR_OK;
}

CK_RV TokenSecrets::Renew(Token &token, const CK_UTF8CHAR *officerPin, CK_ULONG length) {
  // Both are drawn before anything is released, so a failed draw leaves the old key and the
  // objects as they were.
  Bytes key = RandomString(kGcmKeyLength);
  Bytes keyId = RandomString(kKeyIdLength);
  if (key.empty() || keyId.empty()) return CKR_FUNCTION_FAILED;
  // Release locks the objects sealed under the old key. Hold's Follow cannot open them with the
  // new key, so they stay locked.
  Release(token);
  token.keyId = std::move(keyId);
  Hold(token, std::move(key));
  return SetPin(token, PinOwner::kOfficer, officerPin, length);
}

CK_RV TokenSecrets::SealNewObjects(Token &token) {
  for (auto &[handle, object] : token.objects.All()) {
    // Session objects, already sealed objects and objects that need no seal are skipped. The key
    // is demanded only if an object is left.
    if (!object.IsTokenObject() || !object.sealed.empty() || !MustSeal(object)) continue;
    if (!Holds(token)) return CKR_USER_NOT_LOGGED_IN;
    if (!Seal(key_, token.keyId, object.serial, object.attributes, object.sealed)) {
      return CKR_FUNCTION_FAILED;
    }
  }
  return CKR_OK;
}

void TokenSecrets::Follow(Token &token) {
  // Another process may have renewed the key. A key held for an old id is dropped, and dropping it
  // locks the objects.
  if (!key_.empty() && keyId_ != token.keyId) Release(token);
  if (key_.empty()) return;
  for (auto &[handle, object] : token.objects.All()) {
    if (!object.locked) continue;
    Bytes plain;
    Attributes attributes;
    // An object the key does not open stays locked.
    if (OpenGcm(key_, object.sealed, ObjectData(token.keyId, object.serial), plain) &&
        DecodeAttributes(plain, attributes)) {
      object.attributes = std::move(attributes);
      object.locked = false;
    }
  }
}

bool TokenSecrets::Rest(Token &token) {
  // A cached login keeps the key and the open objects.
  if (remembered_) return false;
  const bool held = !key_.empty();
  Release(token);
  return held;
}

void TokenSecrets::Release(Token &token) {
  Forget();
  key_.clear();
  key_.shrink_to_fit();
  keyId_.clear();
  for (auto &[handle, object] : token.objects.All()) {
    // Only open objects with sealed bytes are locked. A private object not yet sealed keeps its
    // attributes until SealNewObjects seals it.
    if (!object.sealed.empty() && !object.locked) LockSealed(object);
  }
}

CK_RV TokenSecrets::UpgradeFormatOne(StoreImage &image) {
  // The key is local and gone when this returns. Its wrapped copies in the records are how a PIN
  // gets it back.
  const Bytes key = RandomString(kGcmKeyLength);
  Bytes &keyId = image.state.keyId;
  keyId = RandomString(kKeyIdLength);
  if (key.empty() || keyId.empty()) return CKR_FUNCTION_FAILED;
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
    // The format-1 salt is kept in the record so the key can later be derived from the stored
    // digest.
    record.formerSalt = formatOne.salt;
    if (record.salt.empty() ||
        !Wrap(owner, key, keyId, DeriveFromFormatOneDigest(record, formatOne.digest), record,
              image.state.Pin(owner))) {
      return CKR_FUNCTION_FAILED;
    }
  }
  for (StoreImage::StoredObject &stored : image.objects) {
    Object object;
    // The attributes go through a temporary Object so that IsTokenObject and MustSeal can judge
    // them. A sealed object is left with empty attributes, as StoredObject requires.
    object.attributes = std::move(stored.attributes);
    stored.attributes = Attributes();
    if (!object.IsTokenObject() || !MustSeal(object)) {
      stored.attributes = std::move(object.attributes);
    } else if (!Seal(key, keyId, stored.serial, object.attributes, stored.sealed)) {
      return CKR_FUNCTION_FAILED;
    }
  }
  // The format-1 salts and digests are cleared so they are not written back.
  image.formatOneUser = {};
  image.formatOneOfficer = {};
  image.version = kStoreVersion;
  return CKR_OK;
}

}  // namespace vexa::modules::soft
