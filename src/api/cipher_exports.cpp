// Exports of the session-key cipher, random bytes and the serial number.
// VEXA_GenerateSessionKey is VEXA_GenerateRandomBytes under a second name.
#include "cipher/icsn.h"
#include "cipher/random_bytes.h"
#include "cipher/session_key_cipher.h"
#include "vexa_tk.h"

extern "C" {

// Of the nine positions, only the session key, the input and the output pair reach the cipher. The
// handle, both uint32 positions before the key and the one after it are dropped.
VEXA_API int32_t VEXA_CALL VEXA_Encrypt(VEXA_HANDLE, uint32_t, uint32_t, const uint8_t *sessionKey,
                                        uint32_t, const uint8_t *input, uint32_t inputLength,
                                        uint8_t *output, uint32_t *outputLength) {
  return vexa::cipher::Encrypt(sessionKey, input, inputLength, output, outputLength);
}

VEXA_API int32_t VEXA_CALL VEXA_Decrypt(VEXA_HANDLE, uint32_t, uint32_t, const uint8_t *sessionKey,
                                        uint32_t, const uint8_t *input, uint32_t inputLength,
                                        uint8_t *output, uint32_t *outputLength) {
  return vexa::cipher::Decrypt(sessionKey, input, inputLength, output, outputLength);
}

VEXA_API int32_t VEXA_CALL VEXA_GenerateRandomBytes(VEXA_HANDLE, uint8_t *output, uint32_t length) {
  return vexa::cipher::GenerateRandomBytes(output, length);
}

// nullptr is passed for the handle because VEXA_GenerateRandomBytes never reads its first
// position. Both names run the same path.
VEXA_API int32_t VEXA_CALL VEXA_GenerateSessionKey(VEXA_HANDLE, uint8_t *output, uint32_t length) {
  return VEXA_GenerateRandomBytes(nullptr, output, length);
}

// Only the caller's buffer reaches GetIcsn.
VEXA_API int32_t VEXA_CALL VEXA_GetICSN(VEXA_HANDLE, uint8_t *icsn) {
  return vexa::cipher::GetIcsn(icsn);
}

}  // extern "C"
