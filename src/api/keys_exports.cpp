// Exports of the RSA key operations.
#include "keys/get_public_key.h"
#include "keys/key_pairs.h"
#include "keys/rsa_crypt.h"
#include "keys/sign.h"
#include "vexa_tk.h"

extern "C" {

// The handle and the two words after the key id are unnamed and never read; only the id and the
// modulus size reach the key code.
VEXA_API int32_t VEXA_CALL VEXA_GenerateKeyPair(VEXA_HANDLE, const char *keyId, uint32_t, uint32_t,
                                                uint32_t modulusBits) {
  return vexa::keys::GenerateKeyPair(keyId, modulusBits);
}

// Here too only the id and the record go on; the 32-bit word between them is dropped.
VEXA_API int32_t VEXA_CALL VEXA_SetKeyPair(VEXA_HANDLE, const char *keyId, uint32_t,
                                           uint8_t *privateKeyRecord) {
  return vexa::keys::SetKeyPair(keyId, privateKeyRecord);
}

// Unlike SetKeyPair, the third word goes on unchanged, as it also does in PublicEncrypt and
// PrivateDecrypt.
VEXA_API int32_t VEXA_CALL VEXA_GetPublicKey(VEXA_HANDLE, const char *keyId, uint32_t passedOn3,
                                             uint8_t *publicKeyRecord) {
  return vexa::keys::GetPublicKey(keyId, passedOn3, publicKeyRecord);
}

// The caller's 32-bit length pointer is forwarded as given; whatever is written back through it
// comes from the key code.
VEXA_API int32_t VEXA_CALL VEXA_PublicEncrypt(VEXA_HANDLE, const char *keyId, uint32_t passedOn3,
                                              const uint8_t *publicKeyRecord, const uint8_t *data,
                                              uint32_t dataLength, uint8_t *output,
                                              uint32_t *outputLength) {
  return vexa::keys::PublicEncrypt(keyId, passedOn3, publicKeyRecord, data, dataLength, output,
                                   outputLength);
}

VEXA_API int32_t VEXA_CALL VEXA_PrivateDecrypt(VEXA_HANDLE, const char *keyId, uint32_t passedOn3,
                                               const uint8_t *input, uint32_t inputLength,
                                               uint8_t *output, uint32_t *outputLength) {
  return vexa::keys::PrivateDecrypt(keyId, passedOn3, input, inputLength, output, outputLength);
}

// Sign drops its third word, so that word has no effect on the call.
VEXA_API int32_t VEXA_CALL VEXA_Sign(VEXA_HANDLE, const char *keyId, uint32_t, const uint8_t *data,
                                     uint32_t dataLength, uint8_t *signature,
                                     uint32_t *signatureLength) {
  return vexa::keys::Sign(keyId, data, dataLength, signature, signatureLength);
}

// The id alone goes on.
VEXA_API int32_t VEXA_CALL VEXA_DeleteKey(VEXA_HANDLE, const char *keyId) {
  return vexa::keys::DeleteKey(keyId);
}

}  // extern "C"
