#include <cstring>

#include "binding/pin_cache.h"
#include "binding/session.h"
#include "binding/trace.h"
#include "binding/wipe.h"
#include "pin/pin_bytes.h"
#include "pin/pin_operations.h"

namespace vexa::pin {

namespace {

constexpr int32_t kOpenFailed = -18;
constexpr int32_t kLoginFailed = -19;

// The PIN goes to the trace hook as a text line. The line is a terminated
// copy, so that nothing reads past the caller's bytes, wiped afterwards.
void TracePin(const uint8_t *pin, uint32_t length) noexcept {
  char text[binding::PinCache::kSize] = {};
  if (length > 0) std::memcpy(text, pin, length);
  binding::TraceLine(text);
  binding::SecureWipe(text, sizeof text);
}

}  // namespace

int32_t VerifyPin(const uint8_t *pin, uint32_t length) noexcept {
  binding::TraceLine("======>VEXA_VerifyPin starting");
  if (!binding::PinCache::Fits(length)) return kLoginFailed;  // could not be cached whole
  TracePin(pin, length);

  binding::Session session;
  CK_RV rv = session.Open();
  if (rv != CKR_OK) {
    binding::TraceFailure("      ------>C_OpenSession", rv);
    return kOpenFailed;
  }

  rv = session.Login(CKU_USER, PinBytes(pin), length);
  if (rv == CKR_USER_ALREADY_LOGGED_IN) {
    // Someone else's login proves nothing about this PIN: log out and let
    // the token check it.
    session.Functions().C_Logout(session.Handle());
    rv = session.Login(CKU_USER, PinBytes(pin), length);
  }
  session.End();  // the failure line follows the clean-up
  if (rv != CKR_OK) {
    binding::TraceFailure("      ------>C_Login", rv);
    return kLoginFailed;
  }

  binding::Pins().Store(pin, length);
  binding::TraceLine("======>VEXA_VerifyPin succeed");
  return 0;
}

}  // namespace vexa::pin
