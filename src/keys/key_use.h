// Using the key pairs: signing with the private key, RSA encryption under a
// public key and decryption with the private key, all on the token. The data
// goes to the module through a working buffer that is wiped at the end of
// the call, since it may hold a caller's secret.
#pragma once

#include <cstdint>

namespace vexa::keys {

// VEXA_Sign without its ignored positions. A 128-byte block with PKCS#1
// padding of type 01 or 02 has its payload signed under CKM_RSA_PKCS, any
// other 128-byte block is signed raw under CKM_RSA_X_509, data of another
// length is signed unchanged under CKM_RSA_PKCS. The signature goes to the
// caller's buffer; `signatureLength` holds its room on entry and the
// signature's length on return. Returns 0, -13 to -17, or the module's
// refusal of the login with the cached PIN.
int32_t Sign(const char *keyId, const uint8_t *data, uint32_t dataLength, uint8_t *signature,
             uint32_t *signatureLength) noexcept;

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
// private key under CKM_RSA_PKCS. Returns 0 or -29 to -34.
int32_t PrivateDecrypt(const char *keyId, uint32_t passedOn, const uint8_t *input,
                       uint32_t inputLength, uint8_t *output, uint32_t *outputLength) noexcept;

}  // namespace vexa::keys
