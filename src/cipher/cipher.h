// The token's own services that need no key pair: the session-key cipher,
// random bytes and the serial number.
#pragma once

#include <cstdint>

namespace vexa::cipher {

// Encrypting and decrypting on the token under a caller's 16-byte session
// key. Each call loads the key into a fresh session key object, runs one
// single-part operation with the vendor cipher and destroys the object.
//
// `input`, `inputLength`, `output` and `outputLength` reach the module as
// the caller gave them: on entry *outputLength is the room in `output`, on
// return what the module wrote there (or, for a null `output` or too little
// room, the length it needs). Nothing is tested for null or bounded here;
// the module decides which lengths the cipher accepts. The library's copy
// of the session key is wiped before either call returns.

// Returns 0, -57, -60, -61 or -62.
int32_t Encrypt(const uint8_t *sessionKey, const uint8_t *input, uint32_t inputLength,
                uint8_t *output, uint32_t *outputLength) noexcept;

// Returns 0, -63, -64, -65 or -66.
int32_t Decrypt(const uint8_t *sessionKey, const uint8_t *input, uint32_t inputLength,
                uint8_t *output, uint32_t *outputLength) noexcept;

// VEXA_GenerateRandomBytes (and VEXA_GenerateSessionKey) without the ignored
// first position: the module writes `length` random bytes into `output`;
// the length goes to it unchanged, 0 included. Returns 0, -43 or -6.
int32_t GenerateRandomBytes(uint8_t *output, uint32_t length) noexcept;

// VEXA_GetICSN without its ignored first position: copies the 16 bytes of
// the serialNumber field of the first slot's token information, blanks kept
// and no terminator added, to `icsn`. No session is used; while unbound
// nothing is called. Returns 0 or -56 (then `icsn` is not written).
int32_t GetIcsn(uint8_t *icsn) noexcept;

}  // namespace vexa::cipher
