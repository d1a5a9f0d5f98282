// Reading a certificate: a data object found by its label, read straight
// into the caller's buffer of VEXA_CERTIFICATE_BUFFER_SIZE bytes.
#pragma once

#include <cstdint>

namespace vexa::objects {

// VEXA_GetPublicKeyCert without its ignored first position. Writes at most
// 2000 bytes to `output`; `*length` only on success. Returns 0, -9, -10,
// -11 or -12 (also for a value over 2000 bytes).
int32_t GetPublicKeyCert(const char *label, uint8_t *output, uint32_t *length) noexcept;

}  // namespace vexa::objects
