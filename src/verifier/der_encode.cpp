// EncodePublicKeyDer: a record's modulus and exponent as one DER SEQUENCE.
#include <cstdint>

#include "keys/key_records.h"
#include "verifier/bytes.h"
#include "verifier/der_encode.h"

namespace vexa::verifier {

namespace {

namespace record = keys::public_record;

// *integer = the INTEGER of a right-aligned value field; −1 for an all-zero
// field or a refused heap block.
int32_t EncodeField(const uint8_t *field, uint32_t fieldLength, DerElement **integer) noexcept {
  uint32_t significant = 0;
  // Measures only: an all-zero field returns −1 before any block is allocated.
  StripLeadingZeros(field, fieldLength, nullptr, &significant);
  if (significant == 0) return -1;
  DerElement *raw = nullptr;
  // The significant bytes sit at the end of the right-aligned field.
  if (NewRawElement(field + (fieldLength - significant), significant, &raw) != 0) return -1;
  const int32_t result = EncodeInteger(raw, integer);
  // The raw element is released whether or not EncodeInteger succeeded; only *integer outlives the
  // call.
  FreeElementList(raw);
  return result;
}

}  // namespace

int32_t EncodePublicKeyDer(const uint8_t *publicKeyRecord, uint8_t *out, uint32_t *outLength,
                           uint32_t fieldLength, uint32_t outCapacity) noexcept {
  if (publicKeyRecord == nullptr || fieldLength > record::kModulusSize) return -1;
  DerElement *modulus = nullptr;
  if (EncodeField(publicKeyRecord + record::kModulus, fieldLength, &modulus) != 0) return -1;
  // Linking the exponent as modulus->next makes the list modulus, then exponent, the order
  // EncodeSequence copies.
  if (EncodeField(publicKeyRecord + record::kExponent, fieldLength, &modulus->next) != 0) {
    FreeElementList(modulus);
    return -1;
  }
  DerElement *sequence = nullptr;
  const int32_t result = EncodeSequence(modulus, &sequence);
  // Both INTEGERs are released once their bytes are in sequence, or when it failed.
  FreeElementList(modulus);
  if (result != 0) return -1;
  // A null out asks only for the length, so the capacity is not checked.
  if (out != nullptr && sequence->length > outCapacity) {
    FreeElementList(sequence);
    return -1;
  }
  *outLength = sequence->length;
  if (out != nullptr) CopyBytes(out, sequence->data, sequence->length);
  FreeElementList(sequence);
  return 0;
}

}  // namespace vexa::verifier
