// Verifying, changing and unblocking the user PIN. Each operation logs in
// with the PINs its caller passes, never with the cache, and on success
// stores the user PIN it proved or set in the PinCache, from which the key
// operations log in later. A user PIN to be cached must fit the cache (at
// most 15 bytes); a longer one is refused before anything reaches the token.
#pragma once

#include <cstdint>

namespace vexa::pin {

// VEXA_VerifyPin without its ignored positions. Returns 0, -18 or -19.
int32_t VerifyPin(const uint8_t *pin, uint32_t length) noexcept;

// VEXA_ChangePin without its ignored positions. Returns 0, -52 or -53.
int32_t ChangePin(const uint8_t *currentPin, uint32_t currentLength, const uint8_t *newPin,
                  uint32_t newLength) noexcept;

// VEXA_UnblockPin without its ignored position: sets a new user PIN as the
// security officer. Returns 0, -54, 54 or -55.
int32_t UnblockPin(const uint8_t *officerPin, uint32_t officerLength, const uint8_t *newPin,
                   uint32_t newLength) noexcept;

}  // namespace vexa::pin
