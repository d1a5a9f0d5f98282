#include "pin/pin.h"

#include <cstring>

#include "binding/call_arguments.h"
#include "binding/pin_cache.h"
#include "binding/session.h"
#include "binding/token_binding.h"
#include "binding/trace.h"
#include "binding/wipe.h"

namespace vexa::pin {

namespace {

using binding::ModuleInput;

// The PIN goes to the trace hook as a text line. The line is a terminated
// copy, so that nothing reads past the caller's bytes, wiped afterwards.
void TracePin(const uint8_t *pin, uint32_t length) noexcept {
  char text[binding::PinCache::kSize] = {};
  if (length > 0) std::memcpy(text, pin, length);
  binding::TraceLine(text);
  binding::SecureWipe(text, sizeof text);
}

// Closes every session the application holds on the bound slot, those of
// other operations included. While unbound there is nothing to close.
void CloseAllSessions() noexcept {
  binding::TokenBinding &binding = binding::Binding();
  if (binding.Bound()) binding.functions->C_CloseAllSessions(binding.Slot());
}

}  // namespace

int32_t VerifyPin(const uint8_t *pin, uint32_t length) noexcept {
  constexpr int32_t kOpenFailed = -18;
  constexpr int32_t kLoginFailed = -19;

  binding::TraceLine("======>VEXA_VerifyPin starting");
  if (!binding::PinCache::Fits(length)) return kLoginFailed;  // could not be cached whole
  TracePin(pin, length);

  binding::Session session;
  if (session.OpenTraced() != CKR_OK) return kOpenFailed;

  CK_RV rv = session.Login(CKU_USER, ModuleInput(pin), length);
  if (rv == CKR_USER_ALREADY_LOGGED_IN) {
    // Someone else's login proves nothing about this PIN: log out and let
    // the token check it.
    session.Functions().C_Logout(session.Handle());
    rv = session.Login(CKU_USER, ModuleInput(pin), length);
  }
  session.End();  // the failure line follows the clean-up
  if (rv != CKR_OK) {
    binding::TraceFailedCall("C_Login", rv);
    return kLoginFailed;
  }

  binding::Pins().Store(pin, length);
  binding::TraceLine("======>VEXA_VerifyPin succeed");
  return 0;
}

// Its failure lines carry no leading spaces, unlike the other operations':
// they are traced whole here, not as failed calls.
int32_t ChangePin(const uint8_t *currentPin, uint32_t currentLength, const uint8_t *newPin,
                  uint32_t newLength) noexcept {
  constexpr int32_t kOpenFailed = -52;
  constexpr int32_t kChangeFailed = -53;  // current PIN refused, or new PIN refused

  binding::TraceLine("======>VEXA_ChangePin starting");
  if (!binding::PinCache::Fits(newLength)) return kChangeFailed;  // could not be cached whole

  binding::Session session;
  CK_RV rv = session.Open();
  if (rv != CKR_OK) {
    binding::TraceFailure("------>C_OpenSession", rv);
    return kOpenFailed;
  }

  // Only CKR_OK proves the current PIN; the failure line precedes the clean-up.
  rv = session.Login(CKU_USER, ModuleInput(currentPin), currentLength);
  if (rv != CKR_OK) {
    binding::TraceFailure("------>C_Login", rv);
    return kChangeFailed;
  }

  rv = session.Functions().C_SetPIN(session.Handle(), ModuleInput(currentPin), currentLength,
                                    ModuleInput(newPin), newLength);
  session.End();  // the failure line of C_SetPIN follows the clean-up
  if (rv != CKR_OK) {
    binding::TraceFailure("------>C_SetPIN", rv);
    return kChangeFailed;
  }

  binding::Pins().Store(newPin, newLength);
  binding::TraceLine("======>VEXA_ChangePin succeed");
  return 0;
}

// Traces nothing.
int32_t UnblockPin(const uint8_t *officerPin, uint32_t officerLength, const uint8_t *newPin,
                   uint32_t newLength) noexcept {
  constexpr int32_t kOpenFailed = -54;
  constexpr int32_t kOfficerLoginFailed = 54;  // positive
  constexpr int32_t kInitPinFailed = -55;

  if (!binding::PinCache::Fits(newLength)) return kInitPinFailed;  // could not be cached whole

  CloseAllSessions();  // result not examined

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  if (session.Login(CKU_SO, ModuleInput(officerPin), officerLength) != CKR_OK) {
    return kOfficerLoginFailed;
  }

  if (session.Functions().C_InitPIN(session.Handle(), ModuleInput(newPin), newLength) != CKR_OK) {
    return kInitPinFailed;
  }

  binding::Pins().Store(newPin, newLength);
  return 0;
}

}  // namespace vexa::pin
