// PublicKeyRecord and PrivateKeyRecord bytes for the key tests. The layout
// is written out here, apart from the library's own constants and helpers,
// so that a field the library reads or writes in the wrong place, or a
// `bits` in the wrong byte order, differs from what the tests expect. Every
// field of a record gets bytes of its own: no two fields hold the same run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

inline constexpr std::size_t kPublicRecordSize = 516;
inline constexpr std::size_t kPrivateRecordSize = 1412;

// `bits` of a 1024-bit key as the record holds it at offset 0.
inline const Bytes kBits1024 = {0x00, 0x04, 0x00, 0x00};

// The bytes of a PrivateKeyRecord that an import of a 1024-bit key sends:
// the end of each field, right-aligned.
struct SentRange {
  const char *name;
  std::size_t offset;
  std::size_t size;

  std::size_t End() const { return offset + size; }
};

inline constexpr SentRange kModulusSent = {"modulus", 132, 128};  // field 4..259
inline constexpr SentRange kExponentSent = {"exponent", 513, 3};  // field 260..515
inline constexpr SentRange kSentRanges[] = {
    kModulusSent,
    kExponentSent,
    {"private_exponent", 644, 128},  // field 516..771
    {"prime1", 836, 64},             // field 772..899
    {"prime2", 964, 64},             // field 900..1027
    {"prime_exponent1", 1092, 64},   // field 1028..1155
    {"prime_exponent2", 1220, 64},   // field 1156..1283
    {"coefficient", 1348, 64},       // field 1284..1411
};

// Writes `bits` little-endian at offset 0, as a caller does; and reads it.
inline void PutBits(uint8_t *record, uint32_t bits) {
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(bits >> (8 * i));
}
inline uint32_t BitsOf(const uint8_t *record) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | record[i];
  return bits;
}

// Byte `position` of the value of field number `field`: a mix of the two,
// so that no field's run repeats another's at any shift. The top bit is
// set, which makes the journal print the values in hex.
inline uint8_t FieldByte(std::size_t field, std::size_t position) {
  auto mixed = static_cast<uint32_t>(field * 0x9E3779B1u + position * 0x85EBCA77u);
  mixed ^= mixed >> 15;
  mixed *= 0x2C1B3C6Du;
  mixed ^= mixed >> 12;
  return static_cast<uint8_t>(0x80 | (mixed & 0x7F));
}

// A PrivateKeyRecord with `bits`, the bytes of its own in every range an
// import sends and zeros everywhere else.
inline Bytes ImportRecord(uint32_t bits) {
  Bytes record(kPrivateRecordSize, 0);
  PutBits(record.data(), bits);
  std::size_t field = 0;
  for (const SentRange &range : kSentRanges) {
    for (std::size_t i = 0; i < range.size; ++i) record[range.offset + i] = FieldByte(field, i);
    ++field;
  }
  return record;
}

// A PublicKeyRecord of `bits` with `modulus` and `exponent` right-aligned in
// their fields and zeros in front of them.
inline Bytes PublicRecord(uint32_t bits, const Bytes &modulus, const Bytes &exponent) {
  Bytes record(kPublicRecordSize, 0);
  PutBits(record.data(), bits);
  std::copy(modulus.begin(), modulus.end(), record.begin() + 260 - modulus.size());
  std::copy(exponent.begin(), exponent.end(), record.begin() + 516 - exponent.size());
  return record;
}

// The bytes of `record` in `range`.
inline Bytes Sent(const Bytes &record, const SentRange &range) {
  return Bytes(record.begin() + range.offset, record.begin() + range.End());
}

}  // namespace vexa::test
