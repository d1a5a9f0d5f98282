// PublicKeyRecords and their DER encodings for the verifier tests.
#pragma once

#include <cstdint>
#include <vector>

namespace vexa::test {

// A 516-byte PublicKeyRecord with the values right-aligned in their fields
// and `bits` in the bit-count field.
std::vector<uint8_t> PublicKeyRecord(const std::vector<uint8_t> &modulus,
                                     const std::vector<uint8_t> &exponent, uint32_t bits = 0);

// DER length octets for a content length (minimal form).
std::vector<uint8_t> DerLength(std::size_t length);
// A DER element: identifier, minimal length octets, content.
std::vector<uint8_t> DerElementOf(uint8_t tag, const std::vector<uint8_t> &content);
// The RSAPublicKey SEQUENCE of two INTEGERs, each with the 0x00 octet a
// value with its top bit set needs.
std::vector<uint8_t> RsaPublicKeyDer(const std::vector<uint8_t> &modulus,
                                     const std::vector<uint8_t> &exponent);

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);

}  // namespace vexa::test
