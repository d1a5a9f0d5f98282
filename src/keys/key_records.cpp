/*
 * Writes public keys read back from the token into caller records, and checks that a record's
 * fields hold nothing in front of the byte ranges sent to the token. WritePublicKey fills the bits
 * word and right-aligns both values. FitsSentRange is the single check: FitsImportRanges applies
 * it to the eight import fields, and FitsTemporaryKey to two fields whose modulus range comes from
 * the record's own bits.
 */
#include "keys/key_records.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vexa::keys {

bool WritePublicKey(uint8_t *record, const uint8_t *modulus, std::size_t modulusLength,
                    const uint8_t *exponent, std::size_t exponentLength) noexcept {
  if (modulusLength > kLongestReadValue || exponentLength > kLongestReadValue) return false;

  // A 128-byte modulus gives bits 1024 and is copied to bytes 132 to 259.
  SetRecordBits(record, static_cast<uint32_t>(modulusLength * 8));
  std::memcpy(ModulusTail(record, modulusLength), modulus, modulusLength);

  // The exponent window is at least the 3 bytes the token takes back.
  const std::size_t window = std::max(exponentLength, kTokenExponentBytes);
  uint8_t *exponentField = record + public_record::kEnd - window;
  // For a 1-byte exponent the window is 3, so bytes 513 and 514 become zero and the value goes to
  // byte 515.
  std::memset(exponentField, 0, window - exponentLength);
  std::memcpy(exponentField + window - exponentLength, exponent, exponentLength);
  return true;
}

bool FitsSentRange(const uint8_t *record, const Field &field) noexcept {
  const uint8_t *first = record + field.offset;
  const uint8_t *sent = record + field.SentOffset();
  return std::all_of(first, sent, [](uint8_t byte) { return byte == 0; });
}

bool FitsImportRanges(const uint8_t *record) noexcept {
  return std::all_of(std::begin(import_fields::kAll), std::end(import_fields::kAll),
                     [record](const Field &field) { return FitsSentRange(record, field); });
}

bool FitsTemporaryKey(const uint8_t *record) noexcept {
  const uint32_t bits = RecordBits(record);
  if (bits < kLeastRecordBits || bits > kMostRecordBits || bits % 8 != 0) return false;
  const Field modulus{public_record::kModulus, public_record::kModulusSize, bits / 8};
  const Field exponent{public_record::kExponent, public_record::kExponentSize, kTokenExponentBytes};
  return FitsSentRange(record, modulus) && FitsSentRange(record, exponent);
}

}  // namespace vexa::keys
