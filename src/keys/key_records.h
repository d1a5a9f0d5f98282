// Layouts of the RSA key records exchanged with callers, and the one place
// that reads and writes them. Numbers are little-endian; byte strings are
// big-endian and right-aligned in their fixed-width fields, with leading zero
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::keys {

// PublicKeyRecord: 516 bytes.
namespace public_record {
inline constexpr std::size_t kSize = 516;
inline constexpr std::size_t kBits = 0;  // u32, modulus length in bits
inline constexpr std::size_t kModulus = 4;
inline constexpr std::size_t kModulusSize = 256;
inline constexpr std::size_t kExponent = 260;
inline constexpr std::size_t kExponentSize = 256;
inline constexpr std::size_t kEnd = kExponent + kExponentSize;
static_assert(kEnd == kSize);
}  // namespace public_record

// PrivateKeyRecord: 1412 bytes; it begins with a PublicKeyRecord.
namespace private_record {
inline constexpr std::size_t kSize = 1412;
inline constexpr std::size_t kPrivateExponent = 516;
inline constexpr std::size_t kPrivateExponentSize = 256;
inline constexpr std::size_t kPrime1 = 772;
inline constexpr std::size_t kPrime2 = 900;
inline constexpr std::size_t kPrimeExponent1 = 1028;
inline constexpr std::size_t kPrimeExponent2 = 1156;
inline constexpr std::size_t kCoefficient = 1284;
inline constexpr std::size_t kHalfSize = 128;  // each of the five CRT fields
static_assert(kCoefficient + kHalfSize == kSize);
}  // namespace private_record

inline uint32_t ReadU32(const uint8_t *bytes) noexcept {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void WriteU32(uint8_t *bytes, uint32_t value) noexcept {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

// The shape of the token's key pairs: a 1024-bit modulus, and a public
// exponent that travels to and from the token as exactly 3 bytes.
inline constexpr uint32_t kTokenKeyBits = 1024;
inline constexpr std::size_t kTokenKeyBytes = kTokenKeyBits / 8;
inline constexpr std::size_t kTokenExponentBytes = 3;

// The longest modulus and exponent the token hands back that a record takes.
inline constexpr std::size_t kLongestReadValue = kTokenKeyBytes;

// A record's `bits` that a temporary public key may carry: at least one byte
// of modulus, at most the 256 bytes of the field.
inline constexpr uint32_t kLeastRecordBits = 8;
inline constexpr uint32_t kMostRecordBits = public_record::kModulusSize * 8;

// A right-aligned field of a record: it begins at `offset`, is `size` bytes
// wide, and its last `sent` bytes are what goes to the token.
struct Field {
  std::size_t offset;
  std::size_t size;
  std::size_t sent;

  constexpr std::size_t End() const noexcept { return offset + size; }
  constexpr std::size_t SentOffset() const noexcept { return End() - sent; }
};

// The fields of a PrivateKeyRecord and the byte ranges of them that an
// import sends.
namespace import_fields {
inline constexpr Field kModulus{public_record::kModulus, public_record::kModulusSize,
                                kTokenKeyBytes};
inline constexpr Field kExponent{public_record::kExponent, public_record::kExponentSize,
                                 kTokenExponentBytes};
inline constexpr Field kPrivateExponent{private_record::kPrivateExponent,
                                        private_record::kPrivateExponentSize, kTokenKeyBytes};
inline constexpr Field kPrime1{private_record::kPrime1, private_record::kHalfSize,
                               kTokenKeyBytes / 2};
inline constexpr Field kPrime2{private_record::kPrime2, private_record::kHalfSize,
                               kTokenKeyBytes / 2};
inline constexpr Field kPrimeExponent1{private_record::kPrimeExponent1, private_record::kHalfSize,
                                       kTokenKeyBytes / 2};
inline constexpr Field kPrimeExponent2{private_record::kPrimeExponent2, private_record::kHalfSize,
                                       kTokenKeyBytes / 2};
inline constexpr Field kCoefficient{private_record::kCoefficient, private_record::kHalfSize,
                                    kTokenKeyBytes / 2};
inline constexpr Field kAll[] = {
    kModulus, kExponent,       kPrivateExponent, kPrime1,
    kPrime2,  kPrimeExponent1, kPrimeExponent2,  kCoefficient,
};
}  // namespace import_fields

// The sent bytes of a field of `record`.
inline const uint8_t *SentBytes(const uint8_t *record, const Field &field) noexcept {
  return record + field.SentOffset();
}

// PublicKeyRecord `bits`, and the key length in bytes it gives.
inline uint32_t RecordBits(const uint8_t *record) noexcept {
  return ReadU32(record + public_record::kBits);
}
inline void SetRecordBits(uint8_t *record, uint32_t bits) noexcept {
  WriteU32(record + public_record::kBits, bits);
}

// The last `length` bytes of the modulus field; `length` is at most 256.
inline uint8_t *ModulusTail(uint8_t *record, std::size_t length) noexcept {
  return record + public_record::kModulus + public_record::kModulusSize - length;
}
inline const uint8_t *ModulusTail(const uint8_t *record, std::size_t length) noexcept {
  return ModulusTail(const_cast<uint8_t *>(record), length);
}
// The last 3 bytes of the exponent field: the exponent as the token takes it.
inline const uint8_t *ExponentTail(const uint8_t *record) noexcept {
  return record + public_record::kEnd - kTokenExponentBytes;
}

// Writes a public key read from the token into a PublicKeyRecord: the
// modulus right-aligned in its field with `bits` set from its length, the
// exponent right-aligned in its field and never in fewer than 3 bytes (an
// exponent of 1 or 2 bytes gets leading zeros). Every other byte of the
// record keeps its content. Returns false, writing nothing, when a value is
// longer than 128 bytes.
bool WritePublicKey(uint8_t *record, const uint8_t *modulus, std::size_t modulusLength,
                    const uint8_t *exponent, std::size_t exponentLength) noexcept;

// True when `field` of `record` holds no non-zero byte in front of its sent
// range: sending that range alone loses nothing of the value.
bool FitsSentRange(const uint8_t *record, const Field &field) noexcept;

// True when every value of a PrivateKeyRecord lies within the byte ranges an
// import sends: no field holds a non-zero byte in front of its sent range.
bool FitsImportRanges(const uint8_t *record) noexcept;

// True when a caller's PublicKeyRecord becomes exactly the key it describes
// once its modulus tail of bits / 8 bytes and its exponent tail of 3 bytes
// are sent: `bits` a whole number of bytes within the modulus field, and no
// non-zero byte of either field in front of what is sent.
bool FitsTemporaryKey(const uint8_t *record) noexcept;

}  // namespace vexa::keys
