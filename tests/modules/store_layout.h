// The soft token's store file read the way its format is documented
// (modules/softtoken/store_format.h and pin_record.h), by the tests alone:
// what they find on disk does not rest on the module's own reader. Also the
// offline steps an attacker with a copy of the file would take: derive a
// PIN's key, open AES-256-GCM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkcs11_fixture.h"

namespace vexa::test {

struct StoreLayout {
  std::uint32_t version = 0;
  // Version 2.
  ByteVector keyId;
  ByteVector userRecord;
  ByteVector officerRecord;
  // Version 1: the PINs' salted digests.
  ByteVector formatOneUserDigest;
  ByteVector formatOneOfficerDigest;
  struct Object {
    std::uint64_t serial = 0;
    // Sealed objects have a blob (nonce, ciphertext, tag), open ones their
    // attributes.
    bool sealed = false;
    ByteVector blob;
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, ByteVector>> attributes;
  };
  std::vector<Object> objects;
};

// False when the file does not follow the layout of its version.
bool ReadStoreLayout(const ByteVector &file, StoreLayout &layout);

struct RecordLayout {
  std::uint8_t scheme = 0;
  std::uint32_t iterations = 0;
  ByteVector salt;
  ByteVector formerSalt;
  ByteVector sealed;
};
bool ReadRecordLayout(const ByteVector &encoded, RecordLayout &record);

// The key a PIN derives under a record of the kFromPin scheme (1).
ByteVector DerivePinKey(const RecordLayout &record, const std::string &pin);

// AES-256-GCM of nonce[12] || ciphertext || tag[16]; nullopt when the key,
// the associated data or the bytes are not the ones sealed.
std::optional<ByteVector> GcmOpen(const ByteVector &key, const ByteVector &sealed,
                                  const ByteVector &associated);

// The associated data of a PIN record's seal (key id, owner 1 user or 2
// officer) and of an object's (key id, serial u64 big-endian).
ByteVector RecordAssociatedData(const ByteVector &keyId, std::uint8_t owner);
ByteVector ObjectAssociatedData(const ByteVector &keyId, std::uint64_t serial);

// Does any `window` consecutive bytes of `value` occur in `haystack`?
// (A value shorter than the window is looked for whole.)
bool ContainsAnyWindow(const ByteVector &haystack, const ByteVector &value, std::size_t window = 8);

}  // namespace vexa::test
