// The soft token's PINs: how a PIN is checked and made, and how the PINs of
// a format-1 store are carried over into records of the current format
// without knowing them.
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"
#include "core/token.h"
#include "softtoken/store_format.h"

namespace vexa::modules::soft {

// PBKDF2 iterations of the PIN records a store gets.
inline constexpr std::uint32_t kPinIterations = 600000;

class TokenSecrets {
 public:
  // The iterations of the records made from now on; a record made with
  // fewer is made again at its next right PIN.
  void SetIterations(std::uint32_t iterations) { iterations_ = iterations; }

  // CKR_OK or CKR_PIN_INCORRECT; CKR_FUNCTION_FAILED when the derivation
  // itself fails.
  CK_RV CheckPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length);
  CK_RV SetPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length);

  // A version-1 image as an image of the current version: each PIN's
  // record derives from the format-1 digest, which leaves the store.
  CK_RV UpgradeFormatOne(StoreImage &image);

 private:
  std::uint32_t iterations_ = kPinIterations;
};

}  // namespace vexa::modules::soft
