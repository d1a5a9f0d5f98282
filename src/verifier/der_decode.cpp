// DecodePublicKeyDer: an RSAPublicKey encoding into a SoftPublicKey.
#include "verifier/der_decode.h"

#include "verifier/bytes.h"

namespace vexa::verifier {

namespace {

constexpr uint32_t kMaxModulusBytes = 256;

// Nominal key size by the modulus length in bytes (at most 256).
uint32_t NominalBits(uint32_t modulusBytes) noexcept {
  if (modulusBytes <= 64) return 512;
  if (modulusBytes <= 128) return 1024;
  return 2048;
}

// Parses the member as an INTEGER and places its value right-aligned in a
// field of kSoftKeyFieldSize bytes, if it is no longer than `maxBytes`.
// *valueBytes is the value's length.
int32_t ReadIntegerInto(const DerMember &member, uint32_t maxBytes, uint8_t *field,
                        uint32_t *valueBytes) noexcept {
  ByteBlock value{};
  if (ParseInteger(member.block.length, member.block.data, &value) != 0) return 1;
  const bool fits = value.length <= maxBytes;
  if (fits) CopyBytes(field + (kSoftKeyFieldSize - value.length), value.data, value.length);
  *valueBytes = value.length;
  ReleaseByteBlock(&value);
  return fits ? 0 : 1;
}

}  // namespace

int32_t DecodePublicKeyDer(const uint8_t *encoding, uint32_t length, SoftPublicKey *key) noexcept {
  ClearBytes(key, sizeof *key);
  DerMember *members = nullptr;
  if (ParseSequence(length, encoding, &members) != 0) return 1;
  if (members == nullptr) return 1;

  int32_t result = 1;
  uint32_t modulusBytes = 0;
  uint32_t exponentBytes = 0;
  if (ReadIntegerInto(*members, kMaxModulusBytes, key->modulus, &modulusBytes) == 0) {
    key->bits = NominalBits(modulusBytes);
    if (members->next != nullptr &&
        ReadIntegerInto(*members->next, kSoftKeyFieldSize, key->exponent, &exponentBytes) == 0) {
      result = 0;
    }
  }
  FreeMemberList(members);
  return result;
}

}  // namespace vexa::verifier
