// The two parsers of the DER decoder: SEQUENCE into members, INTEGER into its
// value. Both walk a (p, end) cursor.
#include <cstdint>

#include "verifier/bytes.h"
#include "verifier/der_alloc.h"
#include "verifier/der_decode.h"

namespace vexa::verifier {

namespace {

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint32_t kMaxLongFormOctets = 4;

// Reads the length octets at p (the octet after the identifier), not going
// past end: the content length and how many length octets there are.
bool ReadLength(const uint8_t *p, const uint8_t *end, uint64_t *contentLength,
                uint32_t *lengthOctets) noexcept {
  if (p >= end) return false;
  const uint8_t first = *p++;
  if ((first & 0x80) == 0) {
    *contentLength = first;
    *lengthOctets = 1;
    return true;
  }
  const uint32_t k = first & 0x7F;
  if (k > kMaxLongFormOctets || static_cast<uint64_t>(end - p) < k) return false;
  uint64_t value = 0;
  for (uint32_t i = 0; i < k; ++i) value = value << 8 | *p++;
  *contentLength = value;
  *lengthOctets = 1 + k;
  return true;
}

// The content of the single element that fills [encoding, encoding + length)
// and carries identifier `tag`.
bool ReadElement(uint32_t length, const uint8_t *encoding, uint8_t tag, const uint8_t **content,
                 uint32_t *contentLength) noexcept {
  if (length < 2 || encoding[0] != tag) return false;
  uint64_t value = 0;
  uint32_t octets = 0;
  if (!ReadLength(encoding + 1, encoding + length, &value, &octets)) return false;
  if (value + octets + 1 != length) return false;
  *content = encoding + 1 + octets;
  *contentLength = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

void ReleaseByteBlock(ByteBlock *block) noexcept {
  DerRelease(block->data);
  block->data = nullptr;
  block->length = 0;
}

void FreeMemberList(DerMember *first) noexcept {
  while (first != nullptr) {
    DerMember *next = first->next;
    DerRelease(first);  // the node and its block are one heap block
    first = next;
  }
}

int32_t ParseSequence(uint32_t length, const uint8_t *encoding, DerMember **first) noexcept {
  if (length < 2 || encoding[0] != kTagSequence) return 1;
  if (encoding[1] == 0x00) {
    *first = nullptr;
    return 0;
  }
  const uint8_t *p = nullptr;
  uint32_t contentLength = 0;
  if (!ReadElement(length, encoding, kTagSequence, &p, &contentLength)) return 1;
  const uint8_t *end = p + contentLength;

  DerMember *head = nullptr;
  DerMember **tail = &head;
  uint64_t sum = 0;
  while (p < end) {
    uint64_t memberContent = 0;
    uint32_t octets = 0;
    if (!ReadLength(p + 1, end, &memberContent, &octets)) break;
    const uint64_t total = memberContent + octets + 1;
    if (total > static_cast<uint64_t>(end - p)) break;
    void *block = DerAllocate(sizeof(DerMember) + static_cast<std::size_t>(total));
    if (block == nullptr) break;
    auto *member = static_cast<DerMember *>(block);
    member->next = nullptr;
    member->block.length = static_cast<uint32_t>(total);
    member->block.data = reinterpret_cast<uint8_t *>(member + 1);
    CopyBytes(member->block.data, p, static_cast<std::size_t>(total));
    *tail = member;
    tail = &member->next;
    p += total;
    sum += total;
  }
  if (p != end || sum != contentLength) {
    FreeMemberList(head);
    return 1;
  }
  *first = head;
  return 0;
}

int32_t ParseInteger(uint32_t length, const uint8_t *encoding, ByteBlock *value) noexcept {
  const uint8_t *content = nullptr;
  uint32_t contentLength = 0;
  if (!ReadElement(length, encoding, kTagInteger, &content, &contentLength)) return 1;
  if (contentLength > 1 && content[0] == 0x00) {
    ++content;
    --contentLength;
  }
  ByteBlock copy{contentLength, nullptr};
  if (contentLength > 0) {
    copy.data = static_cast<uint8_t *>(DerAllocate(contentLength));
    if (copy.data == nullptr) return 1;
    CopyBytes(copy.data, content, contentLength);
  }
  *value = copy;
  return 0;
}

}  // namespace vexa::verifier
