/*
 * Decrypts data with the private key of a key pair on the token, under CKM_RSA_PKCS. It reads the
 * pair's public record only as a check. It then opens a session, logs in with the cached PIN,
 * finds the private-key object by CKA_ID, and runs C_DecryptInit and C_Decrypt into the caller's
 * buffer. Each failing step returns its own code, and no later step is tried.
 */
#include "binding/caller_length.h"
#include "binding/session.h"
#include "keys/get_public_key.h"
#include "keys/key_records.h"
#include "keys/key_session.h"
#include "keys/rsa_crypt.h"

namespace vexa::keys {

namespace {

constexpr int32_t kNoPublicKey = -29;
constexpr int32_t kOpenFailed = -30;
constexpr int32_t kSearchInitFailed = -31;
constexpr int32_t kKeyNotFound = -32;
constexpr int32_t kDecryptInitFailed = -33;
constexpr int32_t kDecryptFailed = -34;

}  // namespace

int32_t PrivateDecrypt(const char *keyId, uint32_t passedOn, const uint8_t *input,
                       uint32_t inputLength, uint8_t *output, uint32_t *outputLength) noexcept {
  // Only a check that the key pair exists and its public half can be read.
  uint8_t publicKey[public_record::kSize] = {};
  if (GetPublicKey(keyId, passedOn, publicKey) != 0) return kNoPublicKey;

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  session.LoginWithCachedPin();  // not examined

  CK_OBJECT_HANDLE key = 0;
  // At most one handle is asked for, and a failed search start is told apart from an empty result.
  const binding::FindResult search = FindKey(session, kPrivateKeyClass, keyId, &key, 1);
  if (search.InitFailed()) return kSearchInitFailed;
  if (!search.Found()) return kKeyNotFound;

  CK_FUNCTION_LIST &functions = session.Functions();
  CK_MECHANISM mechanism = Mechanism(CKM_RSA_PKCS);
  if (functions.C_DecryptInit(session.Handle(), &mechanism, key) != CKR_OK) {
    return kDecryptInitFailed;
  }

  binding::CallerLength produced(outputLength);
  // The module takes a non-const input; it only reads it.
  const CK_RV rv = functions.C_Decrypt(session.Handle(), const_cast<uint8_t *>(input), inputLength,
                                       output, produced.Get());
  // Any refusal by C_Decrypt, a too-small output buffer included, becomes -34.
  return rv == CKR_OK ? 0 : kDecryptFailed;
}

}  // namespace vexa::keys
