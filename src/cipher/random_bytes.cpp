#include "cipher/random_bytes.h"

#include "binding/session.h"
#include "binding/trace.h"

namespace vexa::cipher {

namespace {

constexpr int32_t kOpenSessionFailed = -43;
constexpr int32_t kGenerateRandomFailed = -6;

}  // namespace

int32_t GenerateRandomBytes(uint8_t *output, uint32_t length) noexcept {
  binding::TraceLine("======>VEXA_GenerateRandomBytes starting");

  // A failed open is not traced.
  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenSessionFailed;

  const CK_RV rv = session.Functions().C_GenerateRandom(session.Handle(), output, length);
  session.End();
  // A failed generation is traced without the dump of its result.
  if (rv != CKR_OK) {
    binding::TraceLine("      ------>C_GenerateRandom");
    return kGenerateRandomFailed;
  }
  binding::TraceLine("======>VEXA_GenerateRandomBytes succeed");
  return 0;
}

}  // namespace vexa::cipher
