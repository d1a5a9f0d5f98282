// VEXA_Verify: the RSA public operation on a signature under a caller's
// public key, or under the token's key of that identifier when the caller
// passes none.
#pragma once

#include <cstdint>

namespace vexa::verifier {

inline constexpr int32_t kVerifyNoPublicKey = -35;
inline constexpr int32_t kVerifyKeyNotEncodable = -6;
inline constexpr uint32_t kVerifyOutputSize = 128;

// Returns 0 with the first 128 bytes of the result block in `output`, or
// −35 (no key from the token), −6 (key not encodable), 1 (encoding not
// decodable), 1030 (signature length is not the key's nominal size) or 1025
// (signature not below the modulus). *outputLength is set to 128 once the
// key is encoded, before the computation, whatever its outcome. With a
// record the call touches no token and is reentrant.
int32_t Verify(const char *keyId, uint32_t passedOn, const uint8_t *publicKeyRecord,
               const uint8_t *signature, uint32_t signatureLength, uint8_t *output,
               uint32_t *outputLength) noexcept;

// The computation of Verify once it has a record (516 bytes): encodes the
// key, sets *outputLength to 128 and runs RsaPublicRaw. Returns what Verify
// returns from that point on: 0, −6, 1, 1030 or 1025. Touches no token and
// writes no trace.
int32_t VerifyWithRecord(const uint8_t *record, const uint8_t *signature, uint32_t signatureLength,
                         uint8_t *output, uint32_t *outputLength) noexcept;

}  // namespace vexa::verifier
