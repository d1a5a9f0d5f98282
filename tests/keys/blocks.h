// Byte strings for the key tests: patterns and PKCS#1 v1.5 blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

// `count` bytes of a spread pattern beginning with `first`; a first byte
// above 0x7E makes the journal print them in hex.
inline Bytes Pattern(std::size_t count, uint8_t first) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 29);
  return bytes;
}

// The parts one after the other.
inline Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes &part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// `count` bytes none of which is zero, as type 02 padding is.
inline Bytes NonZero(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 37) % 255);
  return bytes;
}

// A padded block: leading byte, block type, padding, separator 00, payload.
inline Bytes Block(uint8_t leading, uint8_t type, const Bytes &padding, const Bytes &payload) {
  Bytes block(2 + padding.size() + 1 + payload.size(), 0x00);
  block[0] = leading;
  block[1] = type;
  std::copy(padding.begin(), padding.end(), block.begin() + 2);
  std::copy(payload.begin(), payload.end(),
            block.end() - static_cast<std::ptrdiff_t>(payload.size()));
  return block;
}

// A block of type 01 as long as a 1024-bit key, around `payload`.
inline Bytes Type01Block(const Bytes &payload) {
  return Block(0x00, 0x01, Bytes(128 - 3 - payload.size(), 0xFF), payload);
}

}  // namespace vexa::test
