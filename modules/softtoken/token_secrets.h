// The soft token's secrets: the token key, its PIN records and the sealed
// private objects.
//
// A token key of 32 random bytes seals every private token object
// (AES-256-GCM, store_format.h). The key itself is on the store only
// wrapped (AES-256-GCM with the token key id and the owner as associated
// data) under a key derived from each PIN (pin_record.h): the user's record
// and the officer's record each open it. A PIN is right when its record
// opens: there is no other digest of the PIN to check guesses against.
// C_SetPIN and C_InitPIN wrap the same key under the new PIN; C_InitToken
// makes a new key, with a new id (every object goes anyway).
//
// The key is held in memory, and the private objects are open, while a
// PIN has opened it and someone is logged in, and afterwards while the login
// cache keeps it: the last successful check of a PIN in this process is
// remembered as a keyed digest of the owner and the PIN (HMAC-SHA-256 under
// a random key of its own, never the PIN itself) together with the record
// it opened, so that the same PIN opens the same record again without the
// derivation. The cache is forgotten at a failed check, a PIN change,
// C_InitToken and C_Finalize, and does not outlive a change of the record
// or of the token key by another process. Otherwise the objects are locked
// (core/objects.h) and the key is wiped.
#pragma once

#include <cstdint>
#include <optional>

#include "binding/pkcs11.h"
#include "core/token.h"
#include "softtoken/pin_record.h"
#include "softtoken/store_format.h"

namespace vexa::modules::soft {

// A sealed object as it is while no key opens it: only CKA_TOKEN and
// CKA_PRIVATE, and `locked`.
void LockSealed(Object &object);

// PBKDF2 iterations of the PIN records a store gets.
inline constexpr std::uint32_t kPinIterations = 600000;

class TokenSecrets {
 public:
  // The iterations of the records made from now on; a record made with
  // fewer is made again at its next right PIN.
  void SetIterations(std::uint32_t iterations) { iterations_ = iterations; }

  // CKR_OK (the key is now held and the objects open) or
  // CKR_PIN_INCORRECT; CKR_FUNCTION_FAILED when the derivation itself
  // fails.
  CK_RV CheckPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length);
  // Is `pin` the owner's PIN as the last successful check found it, for the
  // record and the token key the store has now? Compared in constant time.
  bool Recalls(const Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) const;
  // Wraps the held key under `pin`: CKR_USER_NOT_LOGGED_IN when no key is
  // held. Forgets the login cache.
  CK_RV SetPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length);
  // A new token key, held, and the officer's record for it. The user's
  // record and the objects are the caller's to clear.
  CK_RV Renew(Token &token, const CK_UTF8CHAR *officerPin, CK_ULONG length);

  // Seals the private token objects made since the last save;
  // CKR_USER_NOT_LOGGED_IN when one needs the key and none is held.
  CK_RV SealNewObjects(Token &token);
  // After the store was read: a key held for another token key id is
  // dropped, and the key held opens the locked objects.
  void Follow(Token &token);
  // Nobody is logged in: the key is wiped and the private objects locked
  // away, unless the login cache keeps them. True when a key was wiped.
  bool Rest(Token &token);
  // Wipes the key and the login cache and locks the private objects away.
  void Release(Token &token);

  // A version-1 image as an image of the current version: a new token key
  // seals the private objects, and each PIN's record wraps it under a key
  // derived from the format-1 digest, which leaves the store. The key is
  // not held afterwards.
  CK_RV UpgradeFormatOne(StoreImage &image);

 private:
  bool Holds(const Token &token) const { return !key_.empty() && keyId_ == token.keyId; }
  void Hold(Token &token, Bytes key);
  // The owner's record wrapping `key` (for `keyId`) under `derived`, whose
  // parameters `record` carries.
  static bool Wrap(PinOwner owner, const Bytes &key, const Bytes &keyId, const Bytes &derived,
                   PinRecordFields &record, Bytes &encoded);

  // The keyed digest of the owner and the PIN (empty without a tag key).
  Bytes Tag(PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) const;
  void Remember(const Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length);
  void Forget();

  std::uint32_t iterations_ = kPinIterations;
  Bytes key_;
  Bytes keyId_;
  // The login cache: the tag key, drawn anew for each entry, and the entry.
  Bytes tagKey_;
  struct Remembered {
    PinOwner owner = PinOwner::kUser;
    Bytes tag;
    Bytes record;
  };
  std::optional<Remembered> remembered_;
};

}  // namespace vexa::modules::soft
