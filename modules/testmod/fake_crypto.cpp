/*
 * Computes the test module's fake key material and RSA-shaped operations. A modulus is built from
 * a bit size and a generation number, and the private exponent is that modulus with each byte XOR
 * 0x5A. Sign and encrypt XOR a padded or zero-aligned block with the modulus. Decrypt undoes the
 * XOR and, for CKM_RSA_PKCS, checks and strips the padding.
 */
#include "testmod/fake_crypto.h"

#include <algorithm>

namespace vexa::modules::fake {
namespace {

constexpr std::uint8_t kPrivateMask = 0x5A;
constexpr std::ptrdiff_t kMinimumPadding = 8;

Bytes Significant(const Bytes &number) {
  auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
  return Bytes(first, number.end());
}

// 00 type filler 00 data, `size` bytes in all.
Bytes Pad(std::uint8_t type, const Bytes &data, std::size_t size) {
  Bytes block(size, 0xFF);
  block[0] = 0x00;
  block[1] = type;
  // Example with a 16-byte block and 5 data bytes: 00, then type, then filler 0xFF at 2..9, then
  // 00 at 10, then data at 11..15.
  block[size - data.size() - 1] = 0x00;
  std::copy(data.begin(), data.end(), block.end() - static_cast<std::ptrdiff_t>(data.size()));
  return block;
}

Bytes RightAligned(const Bytes &data, std::size_t size) {
  Bytes block(size, 0x00);
  std::copy(data.begin(), data.end(), block.end() - static_cast<std::ptrdiff_t>(data.size()));
  return block;
}

Bytes Xor(const Bytes &block, const Bytes &modulus) {
  Bytes out(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) out[i] = block[i] ^ modulus[i];
  return out;
}

}  // namespace

Bytes Modulus(CK_ULONG bits, std::uint32_t generation) {
  Bytes modulus((bits + 7) / 8);
  // For 1024 bits: 128 bytes, topBit 7, and byte 0 for generation 3 is 0x80|0x03 = 0x83. For 1020
  // bits: topBit 3, and byte 0 is 0x08|(g & 7).
  const unsigned topBit = (bits - 1) % 8;
  const auto top = static_cast<std::uint8_t>(1u << topBit);
  modulus[0] = static_cast<std::uint8_t>(top | (generation & (top - 1u)));
  for (std::size_t i = 1; i < modulus.size(); ++i) {
    modulus[i] = static_cast<std::uint8_t>(generation + i);
  }
  return modulus;
}

Bytes PrivateExponent(const Bytes &modulus) {
  Bytes exponent(modulus);
  for (std::uint8_t &byte : exponent) byte ^= kPrivateMask;
  return exponent;
}

CK_RV Rsa(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Bytes &modulus,
          const Bytes &input, Bytes &output) {
  // Leading zero bytes are stripped, so the block size is the modulus's significant length.
  const Bytes n = Significant(modulus);
  const bool pkcs = mechanism == CKM_RSA_PKCS;
  switch (operation) {
    case RsaOperation::kSign:
      output = Xor(pkcs ? Pad(0x01, input, n.size()) : RightAligned(input, n.size()), n);
      return CKR_OK;
    case RsaOperation::kEncrypt:
      output = Xor(pkcs ? Pad(0x02, input, n.size()) : RightAligned(input, n.size()), n);
      return CKR_OK;
    case RsaOperation::kDecrypt:
      break;
  }
  Bytes block = Xor(input, n);
  if (!pkcs) {
    output = std::move(block);
    return CKR_OK;
  }
  if (block[0] != 0x00 || block[1] != 0x02) return CKR_ENCRYPTED_DATA_INVALID;
  const auto separator = std::find(block.begin() + 2, block.end(), 0x00);
  // At least eight filler bytes are required. The 16-byte example above has exactly eight and
  // passes.
  if (separator == block.end() || separator - (block.begin() + 2) < kMinimumPadding) {
    return CKR_ENCRYPTED_DATA_INVALID;
  }
  output = Bytes(separator + 1, block.end());
  return CKR_OK;
}

Bytes XorCipher(const Bytes &key, const Bytes &input) {
  Bytes out(input.size());
  // The key repeats over the input, so applying it twice gives back the input.
  for (std::size_t i = 0; i < input.size(); ++i) out[i] = input[i] ^ key[i % key.size()];
  return out;
}

}  // namespace vexa::modules::fake
