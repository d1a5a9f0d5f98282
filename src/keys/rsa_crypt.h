// RSA encryption under a public key and decryption with a private key, both
// on the token under CKM_RSA_PKCS.
#pragma once

#include <cstdint>

namespace vexa::keys {

// VEXA_PublicEncrypt without its ignored first position. The key is the
// caller's PublicKeyRecord `record`, made a session object for the call, or
// (record null) the token's public-key object with CKA_ID `keyId`. Data as
// long as the key that carries PKCS#1 padding of type 02 or 01 has its
// payload encrypted. `outputLength` holds the room on entry and the
// ciphertext's length on return. Returns 0 or -22 to -28.
int32_t PublicEncrypt(const char *keyId, uint32_t passedOn, const uint8_t *record,
                      const uint8_t *data, uint32_t dataLength, uint8_t *output,
                      uint32_t *outputLength) noexcept;

// VEXA_PrivateDecrypt without its ignored first position: checks that the
// public half of the key pair `keyId` can be read, then decrypts with its
// private key. Returns 0 or -29 to -34.
int32_t PrivateDecrypt(const char *keyId, uint32_t passedOn, const uint8_t *input,
                       uint32_t inputLength, uint8_t *output, uint32_t *outputLength) noexcept;

}  // namespace vexa::keys
