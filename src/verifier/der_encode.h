// DER encoding of a PublicKeyRecord as the PKCS #1 RSAPublicKey structure:
// SEQUENCE { INTEGER modulus, INTEGER publicExponent }, built from a list of
// heap elements.
//
// Every function here returns 0 on success and −1 when the heap refuses a
// block; on failure it has released what it built and written no output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::verifier {

// The longest encoding of a record with 256-byte value fields: both values
// 256 significant bytes with the top bit set, two INTEGERs of 1 + 3 + 257
// bytes and a 4-byte SEQUENCE header.
inline constexpr uint32_t kMaxPublicKeyDer = 526;

// One element of an encoding under construction. An element and its data
// come from one heap block, so releasing the element releases its data.
struct DerElement {
  uint8_t *data;        // raw content, or the complete tag-length-content; null if length is 0
  uint32_t length;      // bytes in data
  uint32_t unusedBits;  // raw: length modulo 8 (for BIT STRING); encoded: 0
  uint32_t state;       // 0 raw, 2 encoded
  uint32_t tagNumber;   // raw: 2; encoded: tag number of its identifier octet
  DerElement *next;     // following element of a list, or null
  uint32_t reserved;    // always 0
};

// Encodes the modulus (offset 4) and exponent (offset 260) of the record,
// each a big-endian value right-aligned in a field of `fieldLength` ≤ 256
// bytes; the bit count is not read. On success stores the encoding's length
// in *outLength and, when out is not null, writes the encoding to out, which
// holds `outCapacity` bytes. Returns −1, writing nothing, for a null record,
// an all-zero modulus or exponent field, a field length above 256, an
// encoding longer than the capacity, or a refused heap block.
int32_t EncodePublicKeyDer(const uint8_t *record, uint8_t *out, uint32_t *outLength,
                           uint32_t fieldLength, uint32_t outCapacity) noexcept;

// *length = fieldLength less the field's leading zero bytes (0 for an
// all-zero field); when destination is not null the remaining bytes are
// copied to it.
void StripLeadingZeros(const uint8_t *field, uint32_t fieldLength, uint8_t *destination,
                       uint32_t *length) noexcept;

// *element = a raw element holding a copy of the `count` bytes.
int32_t NewRawElement(const uint8_t *bytes, uint32_t count, DerElement **element) noexcept;

// *element = a new encoded element with room for the source's bytes: the
// identifier octet `tag`, the length octets, for a BIT STRING (tag number 3)
// the source's unused-bits octet, and for an INTEGER (tag number 2) whose
// source starts with bit 7 set a 0x00 octet. *contentAt is where the
// caller places the source's bytes.
int32_t EncodeTlv(const DerElement *source, uint8_t tag, DerElement **element,
                  uint8_t **contentAt) noexcept;

// *element = an INTEGER holding the raw element's bytes.
int32_t EncodeInteger(const DerElement *raw, DerElement **element) noexcept;

// *element = a SEQUENCE of the bytes of the list from `first`, in list order.
int32_t EncodeSequence(const DerElement *first, DerElement **element) noexcept;

// Number of length octets for a content length, first octet included: 1 to 5.
uint32_t LengthOctetCount(uint32_t contentLength) noexcept;

// Releases every element of the list from `first` (null does nothing).
void FreeElementList(DerElement *first) noexcept;

}  // namespace vexa::verifier
