// Exports of the software verifier.
#include "verifier/verify.h"
#include "vexa_tk.h"

// The room the header tells callers to provide is the room the verifier fills.
static_assert(vexa::verifier::kVerifyOutputSize == VEXA_VERIFY_OUTPUT_SIZE);

extern "C" {

VEXA_API int32_t VEXA_CALL VEXA_Verify(VEXA_HANDLE /*ignored1*/, const char *keyId,
                                       uint32_t passedOn3, const uint8_t *publicKeyRecord,
                                       const uint8_t *signature, uint32_t signatureLength,
                                       uint8_t *output, uint32_t *outputLength) {
  return vexa::verifier::Verify(keyId, passedOn3, publicKeyRecord, signature, signatureLength,
                                output, outputLength);
}

}  // extern "C"
