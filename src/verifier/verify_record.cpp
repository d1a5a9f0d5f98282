#include "keys/key_records.h"
#include "verifier/der_encode.h"
#include "verifier/rsa_public.h"
#include "verifier/verify.h"

namespace vexa::verifier {

int32_t VerifyWithRecord(const uint8_t *record, const uint8_t *signature, uint32_t signatureLength,
                         uint8_t *output, uint32_t *outputLength) noexcept {
  // Room for the longest encoding a record can give, so every record with a
  // non-zero modulus and exponent is verified.
  uint8_t der[kMaxPublicKeyDer];
  uint32_t derLength = 0;
  if (EncodePublicKeyDer(record, der, &derLength, keys::public_record::kModulusSize, sizeof der) !=
      0) {
    return kVerifyKeyNotEncodable;
  }
  *outputLength = kVerifyOutputSize;
  return RsaPublicRaw(output, outputLength, signature, signatureLength, der, derLength);
}

}  // namespace vexa::verifier
