// Reading the public half of a key pair on the token.
#pragma once

#include <cstdint>

namespace vexa::keys {

// VEXA_GetPublicKey without its ignored first position: fills the
// PublicKeyRecord at `record` from the private-key object whose CKA_ID is
// `keyId`. Returns 0, -5, -6, -7 or -8; the record is untouched on failure.
int32_t GetPublicKey(const char *keyId, uint32_t passedOn, uint8_t *record) noexcept;

}  // namespace vexa::keys
