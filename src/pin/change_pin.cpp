#include "binding/pin_cache.h"
#include "binding/session.h"
#include "binding/trace.h"
#include "pin/pin_bytes.h"
#include "pin/pin_operations.h"

namespace vexa::pin {

namespace {

constexpr int32_t kOpenFailed = -52;
constexpr int32_t kChangeFailed = -53;  // current PIN refused, or new PIN refused

}  // namespace

// Its failure lines carry no leading spaces, unlike the other operations'.
int32_t ChangePin(const uint8_t *currentPin, uint32_t currentLength, const uint8_t *newPin,
                  uint32_t newLength) noexcept {
  binding::TraceLine("======>VEXA_ChangePin starting");
  if (!binding::PinCache::Fits(newLength)) return kChangeFailed;  // could not be cached whole

  binding::Session session;
  CK_RV rv = session.Open();
  if (rv != CKR_OK) {
    binding::TraceFailure("------>C_OpenSession", rv);
    return kOpenFailed;
  }

  // Only CKR_OK proves the current PIN; the failure line precedes the clean-up.
  rv = session.Login(CKU_USER, PinBytes(currentPin), currentLength);
  if (rv != CKR_OK) {
    binding::TraceFailure("------>C_Login", rv);
    return kChangeFailed;
  }

  rv = session.Functions().C_SetPIN(session.Handle(), PinBytes(currentPin), currentLength,
                                    PinBytes(newPin), newLength);
  session.End();  // the failure line of C_SetPIN follows the clean-up
  if (rv != CKR_OK) {
    binding::TraceFailure("------>C_SetPIN", rv);
    return kChangeFailed;
  }

  binding::Pins().Store(newPin, newLength);
  binding::TraceLine("======>VEXA_ChangePin succeed");
  return 0;
}

}  // namespace vexa::pin
