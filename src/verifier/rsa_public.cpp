#include "verifier/rsa_public.h"

#include "verifier/bignum.h"
#include "verifier/bytes.h"
#include "verifier/der_encode.h"
#include "verifier/scratch.h"

namespace vexa::verifier {

namespace {

constexpr std::size_t kBnBytes = kBnDigits * sizeof(Digit);

uint32_t NominalBytes(const SoftPublicKey &key) noexcept { return (key.bits + 7) / 8; }

// a (kBnDigits digits) = a right-aligned key field; returns its significant
// digits. Only the field's significant bytes are converted.
std::size_t FieldNumber(Digit *a, const uint8_t *field) noexcept {
  uint32_t significant = 0;
  StripLeadingZeros(field, kSoftKeyFieldSize, nullptr, &significant);
  BnFromBytes(a, kBnDigits, field + (kSoftKeyFieldSize - significant), significant);
  return (significant + sizeof(Digit) - 1) / sizeof(Digit);
}

}  // namespace

int32_t RsaPublicBlock(uint8_t *output, uint32_t *outputLength, const uint8_t *input,
                       uint32_t inputLength, const SoftPublicKey &key) noexcept {
  // Bytes in front of what a BigNum holds make the value too large for any
  // modulus.
  for (std::size_t i = 0; i + kBnBytes < inputLength; ++i) {
    if (input[i] != 0) return kRsaInputNotBelowModulus;
  }
  Scratch<Digit, kBnDigits, ScratchSite::kRsaBlockInput> m;
  Scratch<Digit, kBnDigits, ScratchSite::kRsaBlockResult> r;
  Digit n[kBnDigits];
  Digit e[kBnDigits];
  BnFromBytes(m, kBnDigits, input, inputLength);
  const std::size_t nD = FieldNumber(n, key.modulus);
  const std::size_t eD = FieldNumber(e, key.exponent);
  // The whole value is compared: one below the modulus has at most nD
  // significant digits, so the exponentiation below sees all of it.
  if (BnCompare(m, n, kBnDigits) >= 0) return kRsaInputNotBelowModulus;
  BnPowMod(r, m, e, eD, n, nD);
  *outputLength = NominalBytes(key);
  BnToBytes(output, *outputLength, r, nD);
  return 0;
}

int32_t RsaPublicRaw(uint8_t *output, const uint32_t *outputLength, const uint8_t *input,
                     uint32_t inputLength, const uint8_t *derKey, uint32_t derKeyLength) noexcept {
  SoftPublicKey key;
  if (DecodePublicKeyDer(derKey, derKeyLength, &key) != 0) return kRsaKeyNotDecodable;
  if (inputLength != NominalBytes(key)) return kRsaInputLengthMismatch;
  Scratch<uint8_t, kRsaBlockSize, ScratchSite::kRsaRawBlock> block;
  uint32_t blockLength = 0;
  const int32_t result = RsaPublicBlock(block, &blockLength, input, inputLength, key);
  if (result != 0) return result;
  const uint32_t copy = *outputLength < kRsaBlockSize ? *outputLength : kRsaBlockSize;
  CopyBytes(output, block, copy);
  return 0;
}

}  // namespace vexa::verifier
