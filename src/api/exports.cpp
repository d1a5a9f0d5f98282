// The 25 exports, in the order of their ordinals (vexa_tk_dll.def and
// include/vexa_tk.h). Each forwards to the operation that implements it,
// without the positions it ignores; none of them reads its first position.
#include "binding/token_binding.h"
#include "cipher/cipher.h"
#include "format/format.h"
#include "keys/key_pairs.h"
#include "keys/key_use.h"
#include "objects/objects.h"
#include "pin/pin.h"
#include "verifier/verify.h"
#include "vexa_tk.h"

// The room the header tells callers to provide is the room the verifier fills.
static_assert(vexa::verifier::kVerifyOutputSize == VEXA_VERIFY_OUTPUT_SIZE);

// GCC wants an alias to carry its target's attributes; clang has no `copy`.
#if defined(__clang__)
#define VEXA_ALIAS_OF(target) __attribute__((alias(#target)))
#else
// GCC's copy attribute gives the alias the attributes declared on its target, so the alias is
// declared the way its target is. Clang lacks copy, so there the alias carries only the alias
// attribute.
#define VEXA_ALIAS_OF(target) __attribute__((alias(#target), copy(target)))
#endif

extern "C" {

// 3010
VEXA_API int32_t VEXA_CALL VEXA_Initialize(VEXA_HANDLE *providerHandle) {
  // The caller's handle pointer goes on unchanged to the binding.
  return vexa::binding::Initialize(providerHandle);
}

// 3011
VEXA_API int32_t VEXA_CALL VEXA_Finalize(void) { return vexa::binding::Finalize(); }

// 3012
VEXA_API int32_t VEXA_CALL VEXA_GenerateKeyPair(VEXA_HANDLE, const char *keyId, uint32_t, uint32_t,
                                                uint32_t modulusBits) {
  // Only the key id and the modulus size reach the key-pair code. The two uint32 positions between
  // them are ignored.
  return vexa::keys::GenerateKeyPair(keyId, modulusBits);
}

// 3013
VEXA_API int32_t VEXA_CALL VEXA_SetKeyPair(VEXA_HANDLE, const char *keyId, uint32_t,
                                           uint8_t *privateKeyRecord) {
  // The uint32 before the record is dropped. The record goes on as the writable pointer the caller
  // passed.
  return vexa::keys::SetKeyPair(keyId, privateKeyRecord);
}

// 3014
VEXA_API int32_t VEXA_CALL VEXA_GetPublicKey(VEXA_HANDLE, const char *keyId, uint32_t passedOn3,
                                             uint8_t *publicKeyRecord) {
  // The third position is passed on as it came, without being read here.
  return vexa::keys::GetPublicKey(keyId, passedOn3, publicKeyRecord);
}

// 3015
VEXA_API int32_t VEXA_CALL VEXA_PublicEncrypt(VEXA_HANDLE, const char *keyId, uint32_t passedOn3,
                                              const uint8_t *publicKeyRecord, const uint8_t *data,
                                              uint32_t dataLength, uint8_t *output,
                                              uint32_t *outputLength) {
  // The third position goes on, and so do the record, the data and the caller's output pointers.
  return vexa::keys::PublicEncrypt(keyId, passedOn3, publicKeyRecord, data, dataLength, output,
                                   outputLength);
}

// 3016
VEXA_API int32_t VEXA_CALL VEXA_PrivateDecrypt(VEXA_HANDLE, const char *keyId, uint32_t passedOn3,
                                               const uint8_t *input, uint32_t inputLength,
                                               uint8_t *output, uint32_t *outputLength) {
  // Unlike Sign, decryption keeps the third position.
  return vexa::keys::PrivateDecrypt(keyId, passedOn3, input, inputLength, output, outputLength);
}

// 3017
VEXA_API int32_t VEXA_CALL VEXA_Sign(VEXA_HANDLE, const char *keyId, uint32_t, const uint8_t *data,
                                     uint32_t dataLength, uint8_t *signature,
                                     uint32_t *signatureLength) {
  // Here the third position is dropped.
  return vexa::keys::Sign(keyId, data, dataLength, signature, signatureLength);
}

// 3018
VEXA_API int32_t VEXA_CALL VEXA_Verify(VEXA_HANDLE, const char *keyId, uint32_t passedOn3,
                                       const uint8_t *publicKeyRecord, const uint8_t *signature,
                                       uint32_t signatureLength, uint8_t *output,
                                       uint32_t *outputLength) {
  // The verifier fills at most kVerifyOutputSize bytes, and the static_assert above ties that to
  // the header's VEXA_VERIFY_OUTPUT_SIZE.
  return vexa::verifier::Verify(keyId, passedOn3, publicKeyRecord, signature, signatureLength,
                                output, outputLength);
}

// 3019
VEXA_API int32_t VEXA_CALL VEXA_Encrypt(VEXA_HANDLE, uint32_t, uint32_t, const uint8_t *sessionKey,
                                        uint32_t, const uint8_t *input, uint32_t inputLength,
                                        uint8_t *output, uint32_t *outputLength) {
  // The handle, both uint32 positions before the session key and the one after it never reach the
  // cipher.
  return vexa::cipher::Encrypt(sessionKey, input, inputLength, output, outputLength);
}

// 3020
VEXA_API int32_t VEXA_CALL VEXA_Decrypt(VEXA_HANDLE, uint32_t, uint32_t, const uint8_t *sessionKey,
                                        uint32_t, const uint8_t *input, uint32_t inputLength,
                                        uint8_t *output, uint32_t *outputLength) {
  // The same positions as VEXA_Encrypt are dropped.
  return vexa::cipher::Decrypt(sessionKey, input, inputLength, output, outputLength);
}

// 3021
VEXA_API int32_t VEXA_CALL VEXA_VerifyPin(VEXA_HANDLE, uint32_t, const uint8_t *pin,
                                          uint32_t pinLength) {
  // The uint32 before the PIN is ignored, and the PIN goes on with its length.
  return vexa::pin::VerifyPin(pin, pinLength);
}

// 3022
VEXA_API int32_t VEXA_CALL VEXA_ChangePin(VEXA_HANDLE, uint32_t, const uint8_t *currentPin,
                                          uint32_t currentPinLength, const uint8_t *newPin,
                                          uint32_t newPinLength) {
  // Both PINs go on with their lengths. The uint32 after the handle is ignored.
  return vexa::pin::ChangePin(currentPin, currentPinLength, newPin, newPinLength);
}

// 3023
VEXA_API int32_t VEXA_CALL VEXA_UnblockPin(VEXA_HANDLE, const uint8_t *officerPin,
                                           uint32_t officerPinLength, const uint8_t *newUserPin,
                                           uint32_t newUserPinLength) {
  // The officer PIN and the new user PIN go on with their lengths.
  return vexa::pin::UnblockPin(officerPin, officerPinLength, newUserPin, newUserPinLength);
}

// 3024
VEXA_API int32_t VEXA_CALL VEXA_GenerateRandomBytes(VEXA_HANDLE, uint8_t *output, uint32_t length) {
  // The handle is dropped, and the output buffer and its length go on.
  return vexa::cipher::GenerateRandomBytes(output, length);
}

// 3025: VEXA_GenerateRandomBytes under a second name.
VEXA_API int32_t VEXA_CALL VEXA_GenerateSessionKey(VEXA_HANDLE, uint8_t *output, uint32_t length) {
  // nullptr is passed for the handle because VEXA_GenerateRandomBytes never reads it, so ordinals
  // 3024 and 3025 share one path.
  return VEXA_GenerateRandomBytes(nullptr, output, length);
}

// 3026: reads nothing, touches nothing and returns 0, bound or not.
VEXA_API int32_t VEXA_CALL VEXA_GetKeyStatus(void) { return 0; }

// 3027
VEXA_API int32_t VEXA_CALL VEXA_DeleteKey(VEXA_HANDLE, const char *keyId) {
  // Only the key id reaches the key code.
  return vexa::keys::DeleteKey(keyId);
}

// 3028
VEXA_API int32_t VEXA_CALL VEXA_WriteData(VEXA_HANDLE, const char *label, const uint8_t *data,
                                          uint32_t dataLength) {
  // The label names the stored data. The same call serves VEXA_SetPublicKeyCert.
  return vexa::objects::WriteData(label, data, dataLength);
}

// 3029
VEXA_API int32_t VEXA_CALL VEXA_ReadData(VEXA_HANDLE, const char *label, uint8_t *output,
                                         uint32_t *outputLength) {
  // The caller's output buffer and its length pointer go on unchanged.
  return vexa::objects::ReadData(label, output, outputLength);
}

// 3030: the body of VEXA_GetKeyStatus under a second name.
VEXA_API int32_t VEXA_CALL VEXA_C_Digest(void) VEXA_ALIAS_OF(VEXA_GetKeyStatus);

// 3031: VEXA_WriteData under a second name.
VEXA_API int32_t VEXA_CALL VEXA_SetPublicKeyCert(VEXA_HANDLE, const char *label,
                                                 const uint8_t *certificate,
                                                 uint32_t certificateLength) {
  // The certificate is written as plain data under the label. nullptr is passed because
  // VEXA_WriteData ignores its handle.
  return VEXA_WriteData(nullptr, label, certificate, certificateLength);
}

// 3032
VEXA_API int32_t VEXA_CALL VEXA_GetPublicKeyCert(VEXA_HANDLE, const char *label, uint8_t *output,
                                                 uint32_t *outputLength) {
  // This reads through its own objects operation, not through VEXA_ReadData.
  return vexa::objects::GetPublicKeyCert(label, output, outputLength);
}

// 3034 (3033 is not assigned)
VEXA_API int32_t VEXA_CALL VEXA_GetICSN(VEXA_HANDLE, uint8_t *icsn) {
  // Only the caller's buffer reaches GetIcsn.
  return vexa::cipher::GetIcsn(icsn);
}

// 3035
VEXA_API int32_t VEXA_CALL VEXA_Format(void) { return vexa::format::Format(); }

}  // extern "C"
