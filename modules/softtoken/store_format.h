// The soft token's store file, format version 1. All numbers big-endian.
//
//   offset  size  field
//   0       8     magic "VXSTOKEN"
//   8       4     format version (1)
//   12      8     payload length P
//   20      P     payload
//   20+P    32    SHA-256 of bytes 0 to 20+P-1
//
// Payload:
//   label[32], serial number[16], flags u8 (bit 0: user PIN initialised),
//   user PIN failures u32, user PIN salt and digest, officer PIN salt and
//   digest (each a u32 length and its bytes), next object serial u64,
//   object count u32, then per object: serial u64, attribute count u32, and
//   per attribute: type u64, length u32, value.
//
// A file that is short, long, of another magic or version, or whose digest
// does not match is not a store: it is refused, never repaired.
#pragma once

#include <cstdint>
#include <vector>

#include "core/token.h"

namespace vexa::modules::soft {

// What a store holds; its objects in creation order.
struct StoreImage {
  TokenState state;
  struct StoredObject {
    std::uint64_t serial;
    Attributes attributes;
  };
  std::vector<StoredObject> objects;
};

// The token's persistent part (token objects only) as a store file.
Bytes SerializeStore(const Token &token);

// Reads a store file; false when it is not a valid store.
bool ParseStore(const Bytes &file, StoreImage &image);

}  // namespace vexa::modules::soft
