// The soft token's store file. All numbers big-endian; a byte string is a
// u32 length and its bytes.
//
//   offset  size  field
//   0       8     magic "VXSTOKEN"
//   8       4     format version (2; version 1 is still read)
//   12      8     payload length P
//   20      P     payload
//   20+P    32    SHA-256 of bytes 0 to 20+P-1
//
// Payload of version 2:
//   label[32], serial number[16], flags u8 (bit 0: user PIN initialised),
//   user PIN failures u32, officer PIN failures u32, token key id (byte
//   string, 16 random bytes, new with every token key), user PIN record and
//   officer PIN record (byte strings, pin_record.h; the user's is empty
//   while the user PIN is not initialised), next object serial u64, object
//   count u32, then per object: serial u64, form u8, and
//     form 0 (open): the attribute list;
//     form 1 (sealed): a byte string, the attribute list sealed under the
//       token key: nonce[12] || AES-256-GCM ciphertext || tag[16], with the
//       token key id and the object's serial (u64) as associated data.
//   The attribute list: attribute count u32, and per attribute: type u64,
//   value (byte string). Every object that is private, and every private
//   or secret key, is sealed.
//
// Payload of version 1: as version 2 up to the user PIN failures, then the
// user PIN's salt and digest, the officer PIN's salt and digest (byte
// strings; the digest is PBKDF2-HMAC-SHA-256 of the PIN's bytes, 10000
// iterations), next object serial, object count, and per object: serial
// and the attribute list, always open. There is no officer PIN failure
// count and no token key. A version-1 store is upgraded when it is read
// (token_secrets.h) and written back as version 2.
//
// A file that is short, long, of another magic or version, or whose digest
// does not match is not a store: it is refused, never repaired.
#pragma once

#include <cstdint>
#include <vector>

#include "core/token.h"

namespace vexa::modules::soft {

inline constexpr std::uint32_t kStoreVersion = 2;
inline constexpr std::size_t kKeyIdLength = 16;

// What a store holds; its objects in creation order.
struct StoreImage {
  std::uint32_t version = kStoreVersion;
  TokenState state;
  // The PINs of a version-1 store as it kept them (the records of `state`
  // are empty then).
  struct FormatOnePin {
    Bytes salt;
    Bytes digest;
  };
  FormatOnePin formatOneUser;
  FormatOnePin formatOneOfficer;
  // A sealed object has `sealed` and no attributes.
  struct StoredObject {
    std::uint64_t serial;
    Attributes attributes;
    Bytes sealed;
  };
  std::vector<StoredObject> objects;
};

// Must the store keep this token object sealed? Private objects, and keys
// whose values are secret, are.
bool MustSeal(const Object &object);

// The token's persistent part (token objects only) as a store file of the
// current version; empty when an object that must be sealed is not.
Bytes SerializeStore(const Token &token);

// An object's attributes as the store lists them.
Bytes EncodeAttributes(const Attributes &attributes);
bool DecodeAttributes(const Bytes &encoded, Attributes &attributes);

// Reads a store file of version 1 or 2; false when it is not a valid store.
bool ParseStore(const Bytes &file, StoreImage &image);

}  // namespace vexa::modules::soft
