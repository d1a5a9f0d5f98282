// The soft token's symmetric cryptography, key derivation and random bytes,
// all from OpenSSL.
#pragma once

#include "binding/pkcs11.h"
#include "core/bytes.h"

namespace vexa::modules::soft {

// The session-key cipher: AES-128 in ECB mode without padding, on whole
// 16-byte blocks (the core has checked the length).
CK_RV AesEcb(bool encrypt, const Bytes &key, const Bytes &input, Bytes &output);

// PBKDF2-HMAC-SHA-256 of `length` bytes with the salt: 32 bytes, empty on
// failure.
Bytes Pbkdf2Sha256(const void *password, std::size_t length, const Bytes &salt,
                   std::uint32_t iterations);
inline constexpr std::size_t kDerivedKeyLength = 32;

// AES-256-GCM with a fresh random 12-byte nonce: nonce || ciphertext ||
// 16-byte tag, empty on failure. `associated` is authenticated, not
// encrypted.
Bytes SealGcm(const Bytes &key, const Bytes &plain, const Bytes &associated);
// Undoes SealGcm; false when the key, the associated data or any byte of
// `sealed` differs from the ones sealed.
bool OpenGcm(const Bytes &key, const Bytes &sealed, const Bytes &associated, Bytes &plain);
inline constexpr std::size_t kGcmKeyLength = 32;

// HMAC-SHA-256 of `data` under `key`; empty on failure.
Bytes HmacSha256(const Bytes &key, const Bytes &data);

// A byte string of `length` bytes from OpenSSL's generator; empty on failure.
Bytes RandomString(std::size_t length);

// Fills `length` bytes from OpenSSL's generator.
CK_RV RandomBytes(CK_BYTE *output, CK_ULONG length);

// SHA-256 of `length` bytes.
Bytes Sha256(const std::uint8_t *data, std::size_t length);

}  // namespace vexa::modules::soft
