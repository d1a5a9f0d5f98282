// The raw RSA public-key operation of the verifier. Uses only its arguments,
// the stack and short-lived DER heap blocks: any number of threads may run
// it at once.
#pragma once

#include <cstdint>

#include "verifier/der_decode.h"

namespace vexa::verifier {

inline constexpr int32_t kRsaKeyNotDecodable = 1;
inline constexpr int32_t kRsaInputNotBelowModulus = 1025;
inline constexpr int32_t kRsaInputLengthMismatch = 1030;
inline constexpr uint32_t kRsaBlockSize = 319;

// output = input^e mod n, as a big-endian block of (bits + 7) / 8 bytes,
// right-aligned and zero-filled in front; *outputLength = that size.
// Returns 0, or 1025 when the input's value (all of it) is not below the
// modulus, an all-zero modulus included; then nothing is written.
int32_t RsaPublicBlock(uint8_t *output, uint32_t *outputLength, const uint8_t *input,
                       uint32_t inputLength, const SoftPublicKey &key) noexcept;

// Decodes the DER key, requires an input of exactly (bits + 7) / 8 bytes,
// runs RsaPublicBlock into a zeroed 319-byte block and copies the first
// min(*outputLength, 319) block bytes to output (*outputLength is read, not
// written). Returns 0, 1 (key not decodable), 1030 (input length) or 1025.
int32_t RsaPublicRaw(uint8_t *output, const uint32_t *outputLength, const uint8_t *input,
                     uint32_t inputLength, const uint8_t *derKey, uint32_t derKeyLength) noexcept;

}  // namespace vexa::verifier
