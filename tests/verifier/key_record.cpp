/*
 * Builds test inputs for the verifier: a zero-filled PublicKeyRecord image with the bit count and
 * right-aligned modulus and exponent, and the DER RSAPublicKey SEQUENCE of the same two values,
 * built from tag, minimal length octets and content.
 */
#include "key_record.h"

#include <algorithm>

#include "keys/key_records.h"

namespace vexa::test {

namespace record = keys::public_record;

std::vector<uint8_t> PublicKeyRecord(const std::vector<uint8_t> &modulus,
                                     const std::vector<uint8_t> &exponent, uint32_t bits) {
  // Zero fill makes the bytes left of a shorter value read as leading zeros.
  std::vector<uint8_t> bytes(record::kSize, 0);
  keys::WriteU32(bytes.data() + record::kBits, bits);
  // Each value ends at the end of its field: a 3-byte value starts 3 bytes before that end.
  std::copy(modulus.begin(), modulus.end(),
            bytes.begin() + record::kModulus + record::kModulusSize - modulus.size());
  std::copy(exponent.begin(), exponent.end(),
            bytes.begin() + record::kExponent + record::kExponentSize - exponent.size());
  return bytes;
}

std::vector<uint8_t> DerLength(std::size_t length) {
  // Short form for lengths below 128; the long form prefixes 0x80 plus the octet count, e.g. 300
  // gives {82 01 2C} and 128 gives {81 80}.
  if (length < 0x80) return {static_cast<uint8_t>(length)};
  std::vector<uint8_t> octets;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    octets.insert(octets.begin(), static_cast<uint8_t>(rest));
  }
  octets.insert(octets.begin(), static_cast<uint8_t>(0x80 + octets.size()));
  return octets;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<uint8_t> DerElementOf(uint8_t tag, const std::vector<uint8_t> &content) {
  return Concat({{tag}, DerLength(content.size()), content});
}

std::vector<uint8_t> RsaPublicKeyDer(const std::vector<uint8_t> &modulus,
                                     const std::vector<uint8_t> &exponent) {
  auto integer = [](const std::vector<uint8_t> &value) {
    // A DER INTEGER is signed, so a value whose first byte has its top bit set gets a leading
    // 0x00, e.g. a modulus starting 0xC3 grows by one byte; an empty value gets no extra byte.
    const bool sign = !value.empty() && (value[0] & 0x80) != 0;
    return DerElementOf(0x02, sign ? Concat({{0x00}, value}) : value);
  };
  // SEQUENCE (0x30) of the modulus INTEGER, then the exponent INTEGER.
  return DerElementOf(0x30, Concat({integer(modulus), integer(exponent)}));
}

}  // namespace vexa::test
