#include "keys/key_records.h"

#include <algorithm>
#include <cstring>

namespace vexa::keys {

bool WritePublicKey(uint8_t *record, const uint8_t *modulus, std::size_t modulusLength,
                    const uint8_t *exponent, std::size_t exponentLength) noexcept {
  if (modulusLength > kLongestReadValue || exponentLength > kLongestReadValue) return false;

  SetRecordBits(record, static_cast<uint32_t>(modulusLength * 8));
  std::memcpy(ModulusTail(record, modulusLength), modulus, modulusLength);

  // The exponent window is at least the 3 bytes the token takes back.
  const std::size_t window = std::max(exponentLength, kTokenExponentBytes);
  uint8_t *exponentField = record + public_record::kEnd - window;
  std::memset(exponentField, 0, window - exponentLength);
  std::memcpy(exponentField + window - exponentLength, exponent, exponentLength);
  return true;
}

bool FitsImportRanges(const uint8_t *record) noexcept {
  for (const Field &field : import_fields::kAll) {
    const uint8_t *first = record + field.offset;
    const uint8_t *sent = record + field.SentOffset();
    if (std::any_of(first, sent, [](uint8_t byte) { return byte != 0; })) return false;
  }
  return true;
}

}  // namespace vexa::keys
