// The token's serial number.
#pragma once

#include <cstdint>

namespace vexa::cipher {

// VEXA_GetICSN without its ignored first position: copies the 16 bytes of
// the serialNumber field of the first slot's token information, blanks kept
// and no terminator added, to `icsn`. No session is used; while unbound
// nothing is called. Returns 0 or -56 (then `icsn` is not written).
int32_t GetIcsn(uint8_t *icsn) noexcept;

}  // namespace vexa::cipher
