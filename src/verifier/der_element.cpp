// The element list of the DER encoder: raw elements, tag-length-content
// wrapping, INTEGER and SEQUENCE.
#include <cstdint>
#include <cstring>

#include "verifier/bytes.h"
#include "verifier/der_alloc.h"
#include "verifier/der_encode.h"

namespace vexa::verifier {

namespace {

// Identifier octets: universal INTEGER and BIT STRING, and SEQUENCE with the constructed bit set
// (0x30 is tag number 16).
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagSequence = 0x30;

// One heap block: the element, then `dataLength` bytes of data. All fields
// zero, data set when there is any.
DerElement *AllocateElement(uint64_t dataLength) noexcept {
  // The length field is 32 bits, so a larger request fails as a refused block would.
  if (dataLength > UINT32_MAX) return nullptr;
  void *block = DerAllocate(sizeof(DerElement) + static_cast<std::size_t>(dataLength));
  if (block == nullptr) return nullptr;
  auto *element = static_cast<DerElement *>(block);
  *element = DerElement{};
  // The data starts just past the struct in the same block, so DerRelease of the element frees
  // both. With no data, data stays null.
  if (dataLength > 0) element->data = reinterpret_cast<uint8_t *>(element + 1);
  element->length = static_cast<uint32_t>(dataLength);
  return element;
}

// Keeps the low five bits, dropping the class and constructed bits, unless bit 7 is set, when the
// whole octet is kept. 0x30 gives 16, and 0xA0 stays 0xA0.
uint8_t TagNumber(uint8_t tag) { return (tag & 0x80) != 0 ? tag : tag & 0x1F; }

// An encoded element of 1 + k + contentLength bytes with its identifier and
// length octets written; *contentAt points after them.
int32_t NewEncodedElement(uint8_t tag, uint32_t contentLength, DerElement **element,
                          uint8_t **contentAt) noexcept {
  const uint32_t k = LengthOctetCount(contentLength);
  DerElement *encoded = AllocateElement(uint64_t{1} + k + contentLength);
  if (encoded == nullptr) return -1;
  encoded->state = 2;
  encoded->tagNumber = TagNumber(tag);
  uint8_t *p = encoded->data;
  *p++ = tag;
  // The short form covers lengths below 0x80. Otherwise the first octet is 0x80 plus the count of
  // octets that follow, then the length comes big-endian: 300 gives k = 3 and the octets 0x82 0x01
  // 0x2C.
  if (k == 1) {
    *p++ = static_cast<uint8_t>(contentLength);
  } else {
    *p++ = static_cast<uint8_t>(0x80 + (k - 1));
    for (uint32_t i = k - 1; i-- > 0;) *p++ = static_cast<uint8_t>(contentLength >> (8 * i));
  }
  *element = encoded;
  *contentAt = p;
  return 0;
}

}  // namespace

void StripLeadingZeros(const uint8_t *field, uint32_t fieldLength, uint8_t *destination,
                       uint32_t *length) noexcept {
  uint32_t zeros = 0;
  // Eight bytes at a time while they are all zero, then byte by byte.
  for (uint64_t word = 0; zeros + 8 <= fieldLength; zeros += 8) {
    // memcpy avoids an unaligned read, and a zero word means all eight bytes are zero on either
    // byte order.
    std::memcpy(&word, field + zeros, 8);
    if (word != 0) break;
  }
  while (zeros < fieldLength && field[zeros] == 0) ++zeros;
  *length = fieldLength - zeros;
  // With a null destination the call only measures, as EncodePublicKeyDer's field check uses it.
  if (destination != nullptr) CopyBytes(destination, field + zeros, *length);
}

int32_t NewRawElement(const uint8_t *bytes, uint32_t count, DerElement **element) noexcept {
  DerElement *raw = AllocateElement(count);
  if (raw == nullptr) return -1;
  CopyBytes(raw->data, bytes, count);
  // The raw state keeps count modulo 8, which EncodeTlv writes as the unused-bits octet if it
  // wraps the bytes as a BIT STRING.
  raw->unusedBits = count % 8;
  raw->state = 0;
  raw->tagNumber = kTagInteger;
  *element = raw;
  return 0;
}

uint32_t LengthOctetCount(uint32_t contentLength) noexcept {
  // 0x7F needs 1 octet and 0x80 to 0xFF need 2. Each further nonzero byte adds one, so UINT32_MAX
  // needs 5.
  if (contentLength < 0x80) return 1;
  uint32_t count = 2;
  for (uint32_t rest = contentLength >> 8; rest != 0; rest >>= 8) ++count;
  return count;
}

int32_t EncodeTlv(const DerElement *source, uint8_t tag, DerElement **element,
                  uint8_t **contentAt) noexcept {
  const uint8_t tagNumber = TagNumber(tag);
  // Only an INTEGER whose first byte has bit 7 set gets the 0x00 prefix, so 0x80 encodes as
  // positive 128 (content 00 80).
  const bool unusedBitsOctet = tagNumber == kTagBitString;
  const bool signOctet =
      tagNumber == kTagInteger && source->length > 0 && (source->data[0] & 0x80) != 0;
  const uint64_t content =
      uint64_t{source->length} + (unusedBitsOctet ? 1 : 0) + (signOctet ? 1 : 0);
  // The sum is made in 64 bits, so adding one or two prefix octets to a length near UINT32_MAX
  // cannot wrap.
  if (content > UINT32_MAX) return -1;
  DerElement *encoded = nullptr;
  uint8_t *p = nullptr;
  if (NewEncodedElement(tag, static_cast<uint32_t>(content), &encoded, &p) != 0) return -1;
  if (unusedBitsOctet) *p++ = static_cast<uint8_t>(source->unusedBits);
  if (signOctet) *p++ = 0x00;
  *element = encoded;
  *contentAt = p;
  return 0;
}

int32_t EncodeInteger(const DerElement *raw, DerElement **element) noexcept {
  DerElement *integer = nullptr;
  uint8_t *content = nullptr;
  if (EncodeTlv(raw, kTagInteger, &integer, &content) != 0) return -1;
  // EncodeTlv has already written any 0x00 sign octet, and the raw bytes follow it.
  CopyBytes(content, raw->data, raw->length);
  *element = integer;
  return 0;
}

int32_t EncodeSequence(const DerElement *first, DerElement **element) noexcept {
  uint64_t total = 0;
  // The bytes of each element are copied unchanged, so the SEQUENCE content is exactly the list's
  // data joined in order.
  for (const DerElement *e = first; e != nullptr; e = e->next) total += e->length;
  if (total > UINT32_MAX) return -1;
  DerElement *sequence = nullptr;
  uint8_t *p = nullptr;
  if (NewEncodedElement(kTagSequence, static_cast<uint32_t>(total), &sequence, &p) != 0) {
    return -1;
  }
  for (const DerElement *e = first; e != nullptr; e = e->next) {
    CopyBytes(p, e->data, e->length);
    p += e->length;
  }
  *element = sequence;
  return 0;
}

void FreeElementList(DerElement *first) noexcept {
  while (first != nullptr) {
    // next is read first because DerRelease frees the node together with its data.
    DerElement *next = first->next;
    DerRelease(first);
    first = next;
  }
}

}  // namespace vexa::verifier
