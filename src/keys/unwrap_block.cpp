/*
 * Strips PKCS#1 v1.5 padding of type 01 or 02 from a block. Both public routines pass their type
 * byte to Unwrap. Unwrap checks, in turn, the check value, the length, the type byte, the padding
 * up to the first zero byte and the payload's size. It returns -1 at the first failure and copies
 * nothing.
 */
#include "keys/unwrap_block.h"

#include <cstring>

namespace vexa::keys {

namespace {

constexpr int32_t kTypeByte = 1;
constexpr int32_t kFirstPaddingByte = 2;
constexpr int32_t kLeastPadding = 8;
// Leading byte, type byte, eight padding bytes and the separator.
constexpr int32_t kShortestBlock = kFirstPaddingByte + kLeastPadding + 1;

constexpr uint8_t kType01 = 0x01;
constexpr uint8_t kType02 = 0x02;
constexpr uint8_t kType01Padding = 0xFF;
constexpr uint8_t kSeparator = 0x00;

int32_t Unwrap(uint8_t type, uint8_t *output, int32_t capacity, const uint8_t *block,
               int32_t length, int32_t check) noexcept {
  // The length is widened to 64 bits so that a length of INT32_MAX cannot overflow the comparison.
  if (check != static_cast<int64_t>(length) + 1) return kNotThisBlockType;
  if (length < kShortestBlock) return kNotThisBlockType;
  if (block[kTypeByte] != type) return kNotThisBlockType;

  int32_t separator = kFirstPaddingByte;
  for (; separator < length && block[separator] != kSeparator; ++separator) {
    // Type 01 pads with 0xFF alone; type 02 with any non-zero byte.
    if (type == kType01 && block[separator] != kType01Padding) return kNotThisBlockType;
  }
  if (separator == length) return kNotThisBlockType;
  if (separator - kFirstPaddingByte < kLeastPadding) return kNotThisBlockType;

  // For example, n = 128 with the separator at index 10 leaves 128 - 10 - 1 = 117 payload bytes,
  // copied from index 11.
  const int32_t payload = length - separator - 1;
  if (payload > capacity) return kNotThisBlockType;
  if (payload > 0) std::memcpy(output, block + separator + 1, static_cast<std::size_t>(payload));
  return payload;
}

}  // namespace

int32_t UnwrapBlockType01(uint8_t *output, int32_t capacity, const uint8_t *block, int32_t length,
                          int32_t check) noexcept {
  return Unwrap(kType01, output, capacity, block, length, check);
}

int32_t UnwrapBlockType02(uint8_t *output, int32_t capacity, const uint8_t *block, int32_t length,
                          int32_t check) noexcept {
  return Unwrap(kType02, output, capacity, block, length, check);
}

}  // namespace vexa::keys
