// What differs between the two stand-in modules. The shared core keeps the
// sessions, the login rules, the objects and the call journal; a face adds
// the token's identity, where its content lives, and the cryptography:
//   - the test module: an in-memory token and fake, easily checked results;
//   - the soft token: a token kept in a store file and real RSA and AES.
// The core calls its face with the module lock held.
#pragma once

#include <string>

#include "binding/pkcs11.h"
#include "core/attributes.h"
#include "core/bytes.h"
#include "core/token.h"

namespace vexa::modules {

// The vendor-defined mechanism and key type of the session-key cipher.
inline constexpr CK_MECHANISM_TYPE kVendorCipher = CKM_VENDOR_DEFINED + 0x21;
inline constexpr CK_KEY_TYPE kVendorKeyType = CKK_VENDOR_DEFINED + 0x21;
inline constexpr CK_ULONG kVendorKeyLength = 16;
inline constexpr CK_ULONG kVendorBlockLength = 16;

inline constexpr CK_ULONG kMinRsaBits = 512;
inline constexpr CK_ULONG kMaxRsaBits = 4096;

struct ModuleFacts {
  const char *manufacturer;
  const char *libraryDescription;
  const char *slotDescription;
  const char *tokenModel;
  CK_ULONG minPinLength;
  CK_ULONG maxPinLength;
};

// Where a new object comes from; strict checks differ between them.
enum class NewObject { kCreated, kGeneratedPublic, kGeneratedPrivate, kGeneratedSecret };

enum class RsaOperation { kSign, kEncrypt, kDecrypt };

// What a call does with the token's content.
enum class TokenUse { kRead, kChange };

// Why the soft token refused its store folder or a file in it: a
// VEXA_STORE_ reason of core/module_control.h and the path refused.
struct FileRefusal {
  int reason = 0;  // VEXA_STORE_NOT_REFUSED: nothing was refused
  std::string path;

  bool Refused() const { return reason != 0; }
};

class Face {
 public:
  virtual ~Face() = default;

  virtual const ModuleFacts &Facts() const = 0;

  // C_Initialize: takes the token in (the soft token loads or creates its
  // store). CKR_DEVICE_ERROR refuses a store it cannot read,
  // CKR_FUNCTION_FAILED files that someone else could steer (Refusal says
  // which and why).
  virtual CK_RV Attach(Token &token) = 0;
  // What the last C_Initialize, or the last reload of the store, refused;
  // the test module refuses nothing.
  virtual FileRefusal Refusal() const { return {}; }
  // C_Finalize: lets the token go.
  virtual void Detach(Token &token) = 0;
  // Is the token's content at hand? The test module's always is; the soft
  // token's only between C_Initialize and C_Finalize.
  virtual bool Available() const = 0;
  // Around every call that reaches the token's content while initialised.
  // For a call that may change it (TokenUse::kChange) the soft token takes
  // its store lock and reloads a store another process changed, then saves
  // what the call changed and lets the lock go. A call that only reads it
  // (kRead) is brought up to date without holding the lock: the store is
  // only ever replaced whole, so one look at its identity tells whether it
  // must be read again (which is done under the lock).
  virtual CK_RV BeginAccess(Token &token, TokenUse use) = 0;
  virtual CK_RV EndAccess(Token &token) = 0;
  // Saves what the call changed so far, in the middle of the call: the core
  // puts a user PIN try on record before it compares the PIN. The soft token
  // writes its store (CKR_DEVICE_ERROR when it cannot; the call's changes
  // are then dropped and the next call reloads the store); a token that
  // lives in memory has nothing to save.
  virtual CK_RV Save(Token &) { return CKR_OK; }
  // The control Reset: the test module empties its token.
  virtual void Reset(Token &token) = 0;
  // Is the call journal on after loading and after Reset? The test module's
  // is; the soft token's is off until a test switches it on, since it holds
  // PINs and data and grows with every call.
  virtual bool JournalOnByDefault() const { return true; }

  // Is `pin` the owner's PIN? CKR_OK or CKR_PIN_INCORRECT; any other result
  // is a failure of the check itself. A PIN is its bytes and its length:
  // "7305" and "7305\0" are different PINs. The core has counted the try.
  virtual CK_RV CheckPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) = 0;
  // Is `pin` the owner's PIN as this process already checked it (the soft
  // token's login cache)? Known to be right, it costs no try; false sends
  // it through the counted CheckPin.
  virtual bool RecallsPin(Token &, PinOwner, const CK_UTF8CHAR *, CK_ULONG) { return false; }
  // Makes `pin` the owner's PIN. The core has checked the caller's right to
  // set it (the old PIN, or the officer's login).
  virtual CK_RV SetPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) = 0;
  // C_InitToken, once the officer PIN is checked and before the core empties
  // the token: the soft token makes a new token key under that PIN.
  virtual CK_RV RenewToken(Token &, const CK_UTF8CHAR *, CK_ULONG) { return CKR_OK; }
  // A user or the officer logged in, or the login ended (C_Logout, the last
  // session closed, outside any token access). The soft token holds the
  // token key only while someone is logged in, or its login cache keeps it.
  virtual void LoginChanged(Token &, bool) {}

  // Checks of a new object's template beyond the shared ones.
  virtual CK_RV CheckNewObject(const Attributes &attributes, NewObject origin) = 0;

  // Fills the key material of a new key pair into the two templates (at
  // least CKA_MODULUS and CKA_PUBLIC_EXPONENT in both).
  virtual CK_RV GenerateRsaKeyPair(CK_ULONG bits, const Bytes &publicExponent,
                                   Attributes &publicKey, Attributes &privateKey) = 0;
  // One RSA operation. The core has checked the mechanism, the key's class
  // and the input length: PKCS at most k-11 bytes, raw at most k bytes for
  // sign and encrypt, exactly k bytes for decrypt (k the modulus length).
  virtual CK_RV Rsa(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Object &key,
                    const Bytes &input, Bytes &output) = 0;
  // The session-key cipher on whole 16-byte blocks (checked by the core).
  virtual CK_RV VendorCipher(bool encrypt, const Bytes &key, const Bytes &input, Bytes &output) = 0;
  virtual CK_RV Random(CK_BYTE *output, CK_ULONG length) = 0;
};

// Each module defines its face.
Face &ModuleFace();

}  // namespace vexa::modules
