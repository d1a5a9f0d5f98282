// Exports of the PIN operations.
#include "pin/pin_operations.h"
#include "vexa_tk.h"

extern "C" {

// The handle and the leading 32-bit word are unnamed and never read; only the PIN bytes and their
// length go on.
VEXA_API int32_t VEXA_CALL VEXA_VerifyPin(VEXA_HANDLE, uint32_t, const uint8_t *pin,
                                          uint32_t pinLength) {
  return vexa::pin::VerifyPin(pin, pinLength);
}

// ChangePin likewise drops its leading word.
VEXA_API int32_t VEXA_CALL VEXA_ChangePin(VEXA_HANDLE, uint32_t, const uint8_t *currentPin,
                                          uint32_t currentPinLength, const uint8_t *newPin,
                                          uint32_t newPinLength) {
  return vexa::pin::ChangePin(currentPin, currentPinLength, newPin, newPinLength);
}

// UnblockPin has no leading word: the officer PIN comes first, then the new user PIN.
VEXA_API int32_t VEXA_CALL VEXA_UnblockPin(VEXA_HANDLE, const uint8_t *officerPin,
                                           uint32_t officerPinLength, const uint8_t *newUserPin,
                                           uint32_t newUserPinLength) {
  return vexa::pin::UnblockPin(officerPin, officerPinLength, newUserPin, newUserPinLength);
}

}  // extern "C"
