#include "binding/pin_cache.h"
#include "binding/session.h"
#include "binding/token_binding.h"
#include "pin/pin_bytes.h"
#include "pin/pin_operations.h"

namespace vexa::pin {

namespace {

constexpr int32_t kOpenFailed = -54;
constexpr int32_t kOfficerLoginFailed = 54;  // positive
constexpr int32_t kInitPinFailed = -55;

// Closes every session the application holds on the bound slot, those of
// other operations included. While unbound there is nothing to close.
void CloseAllSessions() noexcept {
  binding::TokenBinding &binding = binding::Binding();
  if (binding.Bound()) binding.functions->C_CloseAllSessions(binding.Slot());
}

}  // namespace

// Traces nothing.
int32_t UnblockPin(const uint8_t *officerPin, uint32_t officerLength, const uint8_t *newPin,
                   uint32_t newLength) noexcept {
  if (!binding::PinCache::Fits(newLength)) return kInitPinFailed;  // could not be cached whole

  CloseAllSessions();  // result not examined

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  if (session.Login(CKU_SO, PinBytes(officerPin), officerLength) != CKR_OK) {
    return kOfficerLoginFailed;
  }

  if (session.Functions().C_InitPIN(session.Handle(), PinBytes(newPin), newLength) != CKR_OK) {
    return kInitPinFailed;
  }

  binding::Pins().Store(newPin, newLength);
  return 0;
}

}  // namespace vexa::pin
