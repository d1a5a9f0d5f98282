// Signing with the private key of a key pair on the token.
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

}  // namespace vexa::keys
