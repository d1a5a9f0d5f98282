// Random bytes from the token's generator.
#pragma once

#include <cstdint>

namespace vexa::cipher {

// VEXA_GenerateRandomBytes (and VEXA_GenerateSessionKey) without the ignored
// first position: the module writes `length` random bytes into `output`;
// the length goes to it unchanged, 0 included. Returns 0, -43 or -6.
int32_t GenerateRandomBytes(uint8_t *output, uint32_t length) noexcept;

}  // namespace vexa::cipher
