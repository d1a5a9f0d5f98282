// The RSA key pairs on the token: making, reading and removing them, and the
// search by class and identifier the key operations share. A key pair lives
// on the token as one private-key object that also carries the modulus and
// the public exponent.
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"
#include "binding/session.h"

namespace vexa::keys {

inline constexpr CK_OBJECT_CLASS kPublicKeyClass = CKO_PUBLIC_KEY;
inline constexpr CK_OBJECT_CLASS kPrivateKeyClass = CKO_PRIVATE_KEY;
inline constexpr CK_KEY_TYPE kRsaKeyType = CKK_RSA;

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

// VEXA_GetPublicKey without its ignored first position: fills the
// PublicKeyRecord at `record` from the private-key object whose CKA_ID is
// `keyId`. Returns 0, -5, -6, -7 or -8; the record is untouched on failure.
int32_t GetPublicKey(const char *keyId, uint32_t passedOn, uint8_t *record) noexcept;

// VEXA_DeleteKey without its ignored position: without a login, destroys
// every object visible to the session whose CKA_ID is `keyId`. Returns 0,
// -44 or -45.
int32_t DeleteKey(const char *keyId) noexcept;

// C_FindObjectsInit with {CKA_CLASS = keyClass, CKA_ID = the identifier
// without its terminator}, then C_FindObjects for at most `capacity` handles
// and C_FindObjectsFinal.
binding::FindResult FindKey(binding::Session &session, CK_OBJECT_CLASS keyClass, const char *keyId,
                            CK_OBJECT_HANDLE *handles, CK_ULONG capacity) noexcept;

}  // namespace vexa::keys
