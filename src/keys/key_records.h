// Layouts of the RSA key records exchanged with callers. Numbers are
// little-endian; byte strings are big-endian and right-aligned in their
// fixed-width fields, with leading zero bytes.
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

}  // namespace vexa::keys
