// DER decoding of an RSAPublicKey (SEQUENCE { INTEGER, INTEGER }) into the
// verifier's own key record.
//
// Strict about lengths: every element must be exactly as long as its length
// octets say, with nothing before or after it, and at most 4 long-form length
// octets. Lenient about content: non-minimal lengths are accepted, any member
// identifier is accepted by ParseSequence, members after the second are
// ignored, and one leading 0x00 of an INTEGER is dropped. No byte beyond the
// given length is ever read.
//
// Every function returns 0 on success and 1 on any failure, and releases on
// failure whatever it allocated.
#pragma once

#include <cstdint>

namespace vexa::verifier {

inline constexpr uint32_t kSoftKeyFieldSize = 319;

struct SoftPublicKey {
  uint32_t bits;                        // nominal size: 512, 1024 or 2048
  uint8_t modulus[kSoftKeyFieldSize];   // big-endian, right-aligned, zero-filled
  uint8_t exponent[kSoftKeyFieldSize];  // big-endian, right-aligned, zero-filled
};

// An owned heap byte buffer; data is null when length is 0.
struct ByteBlock {
  uint32_t length;
  uint8_t *data;
};

// One member of a SEQUENCE: a copy of its complete encoding. A node and its
// block come from one heap block.
struct DerMember {
  DerMember *next;
  ByteBlock block;
};

// Clears *key, then decodes the encoding. The modulus value (at most 256
// bytes) sets the nominal size: up to 64 bytes 512, up to 128 bytes 1024,
// up to 256 bytes 2048. The exponent value must fit its 319-byte field. A
// failure may leave bits and the modulus written.
int32_t DecodePublicKeyDer(const uint8_t *encoding, uint32_t length, SoftPublicKey *key) noexcept;

// Splits a SEQUENCE into copies of its members. A SEQUENCE whose length
// octet is 0x00 is empty (*first = null) whatever the input length. *first
// is written only on success.
int32_t ParseSequence(uint32_t length, const uint8_t *encoding, DerMember **first) noexcept;

// The value bytes of an INTEGER, as a heap copy in *value (written only on
// success).
int32_t ParseInteger(uint32_t length, const uint8_t *encoding, ByteBlock *value) noexcept;

// Releases the list from `first` (null does nothing).
void FreeMemberList(DerMember *first) noexcept;

// Frees the block's buffer and sets both fields to zero.
void ReleaseByteBlock(ByteBlock *block) noexcept;

}  // namespace vexa::verifier
