/*
 * Finds the public-key record for VEXA_Verify and passes it to VerifyWithRecord. The record is
 * either copied from the caller's pointer or fetched from the token by key identifier and
 * passed-on value into a cleared buffer. Starting and success trace lines surround the call.
 */
#include "verifier/verify.h"

#include "binding/trace.h"
#include "keys/key_pairs.h"
#include "keys/key_records.h"
#include "verifier/bytes.h"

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
    // A token lookup failure returns −35 before any verification, with no success line traced.
    if (keys::GetPublicKey(keyId, passedOn, record) != 0) return kVerifyNoPublicKey;
  }

  const int32_t result = VerifyWithRecord(record, signature, signatureLength, output, outputLength);
  // Only −6 skips the success line; 0, 1, 1030 and 1025 are all traced as "succeed" and returned
  // unchanged.
  if (result == kVerifyKeyNotEncodable) return result;
  binding::TraceLine("======>VEXA_Verify succeed");
  return result;
}

}  // namespace vexa::verifier
