// Making and removing the RSA key pairs on the token. A key pair lives there
// as one private-key object that also carries the modulus and the public
// exponent.
#pragma once

#include <cstdint>

namespace vexa::keys {

// VEXA_GenerateKeyPair without its ignored positions: replaces the private
// key `keyId` with a freshly generated one of `modulusBits` and public
// exponent 65537, keeping only its private-key object. Returns 0, -58 or -59.
int32_t GenerateKeyPair(const char *keyId, uint32_t modulusBits) noexcept;

// VEXA_SetKeyPair without its ignored positions: replaces the private key
// `keyId` with the 1024-bit key pair of the PrivateKeyRecord `record`, whose
// `bits` it sets to 1024. A record with values outside the byte ranges a
// 1024-bit key with a 3-byte exponent occupies is refused (-59) before any
// key is destroyed. Returns 0, -58 or -59.
int32_t SetKeyPair(const char *keyId, uint8_t *record) noexcept;

// VEXA_DeleteKey without its ignored position: without a login, destroys
// every object visible to the session whose CKA_ID is `keyId`. Returns 0,
// -44 or -45.
int32_t DeleteKey(const char *keyId) noexcept;

}  // namespace vexa::keys
