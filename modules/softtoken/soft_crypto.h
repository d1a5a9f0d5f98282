// The soft token's symmetric cryptography, PIN digests and random bytes,
// all from OpenSSL.
#pragma once

#include "binding/pkcs11.h"
#include "core/bytes.h"

namespace vexa::modules::soft {

// The session-key cipher: AES-128 in ECB mode without padding, on whole
// 16-byte blocks (the core has checked the length).
CK_RV AesEcb(bool encrypt, const Bytes &key, const Bytes &input, Bytes &output);

// PBKDF2-HMAC-SHA-256 of the PIN with the salt; 32 bytes, empty on failure.
Bytes PinDigest(const Bytes &salt, const CK_UTF8CHAR *pin, CK_ULONG length);
inline constexpr std::size_t kPinSaltLength = 16;

// Fills `length` bytes from OpenSSL's generator.
CK_RV RandomBytes(CK_BYTE *output, CK_ULONG length);

// SHA-256 of `length` bytes.
Bytes Sha256(const std::uint8_t *data, std::size_t length);

}  // namespace vexa::modules::soft
