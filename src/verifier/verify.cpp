#include "verifier/verify.h"

#include "binding/trace.h"
#include "keys/get_public_key.h"
#include "keys/key_records.h"
#include "verifier/bytes.h"
#include "verifier/der_encode.h"
#include "verifier/rsa_public.h"

namespace vexa::verifier {

int32_t Verify(const char *keyId, uint32_t passedOn, const uint8_t *publicKeyRecord,
               const uint8_t *signature, uint32_t signatureLength, uint8_t *output,
               uint32_t *outputLength) noexcept {
  binding::TraceLine("======>VEXA_Verify starting");

  // A private copy of the caller's record, or a cleared record that the
  // token's key fills.
  uint8_t record[keys::public_record::kSize];
  if (publicKeyRecord != nullptr) {
    CopyBytes(record, publicKeyRecord, sizeof record);
  } else {
    ClearBytes(record, sizeof record);
    if (keys::GetPublicKey(keyId, passedOn, record) != 0) return kVerifyNoPublicKey;
  }

  // Room for the longest encoding a record can give, so every record with a
  // non-zero modulus and exponent is verified.
  uint8_t der[kMaxPublicKeyDer];
  uint32_t derLength = 0;
  if (EncodePublicKeyDer(record, der, &derLength, keys::public_record::kModulusSize, sizeof der) !=
      0) {
    return kVerifyKeyNotEncodable;
  }

  *outputLength = kVerifyOutputSize;
  const int32_t result =
      RsaPublicRaw(output, outputLength, signature, signatureLength, der, derLength);
  binding::TraceLine("======>VEXA_Verify succeed");
  return result;
}

}  // namespace vexa::verifier
