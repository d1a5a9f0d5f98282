// Removing PKCS#1 v1.5 padding from a block, as the token would add it:
//
//   byte 0          leading byte, not examined
//   byte 1          block type, 0x01 or 0x02
//   bytes 2..       k >= 8 padding bytes: 0xFF (type 01), non-zero (type 02)
//   byte 2 + k      separator 0x00, the first zero byte after byte 1
//   the rest        payload, possibly empty
//
// Both routines take the same arguments: the output for the payload, the
// largest payload the caller accepts, the block and its length n, and a
// check value that must be n + 1. They return the payload length and write
// the payload, or return -1 and write nothing when the block is not of their
// type or fails a check (shorter than 11 bytes, no separator, fewer than 8
// padding bytes, payload over capacity). They never read outside bytes 0 to
// n - 1 of the block. Output and block must not overlap.
#pragma once

#include <cstdint>

namespace vexa::keys {

inline constexpr int32_t kNotThisBlockType = -1;

int32_t UnwrapBlockType01(uint8_t *output, int32_t capacity, const uint8_t *block, int32_t length,
                          int32_t check) noexcept;
int32_t UnwrapBlockType02(uint8_t *output, int32_t capacity, const uint8_t *block, int32_t length,
                          int32_t check) noexcept;

}  // namespace vexa::keys
