#include <cstring>

#include "binding/caller_length.h"
#include "binding/session.h"
#include "binding/template.h"
#include "keys/conformant_template.h"
#include "keys/get_public_key.h"
#include "keys/key_records.h"
#include "keys/key_session.h"
#include "keys/rsa_crypt.h"
#include "keys/unwrap_block.h"

namespace vexa::keys {

namespace {

constexpr int32_t kNoPublicKey = -22;
constexpr int32_t kNotAPaddedBlock = -23;
constexpr int32_t kOpenFailed = -24;
constexpr int32_t kKeyUnusable = -25;  // key object not created, or search not started
constexpr int32_t kKeyNotFound = -26;
constexpr int32_t kEncryptInitFailed = -27;
constexpr int32_t kEncryptFailed = -28;

using binding::Attribute;
using binding::kFalse;
using binding::kTrue;

// Puts what is to be encrypted into the working buffer: the payload of a
// PKCS#1 block as long as the key, or the data unchanged. Returns its length,
// or -1 for a block as long as the key that carries no padding.
int64_t Prepare(const uint8_t *data, uint32_t dataLength, uint32_t keyBytes,
                WorkingBuffer &input) noexcept {
  if (dataLength == keyBytes) {
    const auto n = static_cast<int32_t>(keyBytes);
    int32_t payload = UnwrapBlockType02(input.bytes, n, data, n, n + 1);
    if (payload < 0) payload = UnwrapBlockType01(input.bytes, n, data, n, n + 1);
    return payload;
  }
  if (dataLength > 0) std::memcpy(input.bytes, data, dataLength);
  return dataLength;
}

// The caller's public key as a session object, for this session alone.
CK_RV CreateSessionKey(binding::Session &session, const uint8_t *record, uint32_t keyBytes,
                       CK_OBJECT_HANDLE *key) noexcept {
  const CK_ULONG bits = RecordBits(record);
  CK_ATTRIBUTE publicKey[] = {
      Attribute::Number(CKA_CLASS, kPublicKeyClass),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Flag(CKA_TOKEN, kFalse),
      Attribute::Flag(CKA_ENCRYPT, kTrue),
      Attribute::Flag(CKA_DECRYPT, kTrue),
      Attribute::Flag(CKA_VERIFY, kTrue),
      Attribute::Number(CKA_MODULUS_BITS, bits),
      Attribute::Bytes(CKA_MODULUS, ModulusTail(record, keyBytes), keyBytes),
      Attribute::Bytes(CKA_PUBLIC_EXPONENT, ExponentTail(record), kTokenExponentBytes),
  };
  // A refused attribute brings one retry with the conformant subset.
  return CreateKeyObject(session, publicKey, kPublicKeyClass, key);
}

}  // namespace

int32_t PublicEncrypt(const char *keyId, uint32_t passedOn, const uint8_t *record,
                      const uint8_t *data, uint32_t dataLength, uint8_t *output,
                      uint32_t *outputLength) noexcept {
  WorkingBuffer input;
  uint8_t tokenKey[public_record::kSize] = {};
  // Data longer than the working buffer is never copied into it.
  if (dataLength > WorkingBuffer::kSize) return kEncryptFailed;

  // The key length, from the caller's record or from the token's key pair.
  const bool temporaryKey = (record != nullptr);
  if (temporaryKey) {
    // Only the record's modulus tail and exponent tail reach the token: a
    // record that holds more than those would encrypt under another key.
    if (!FitsTemporaryKey(record)) return kKeyUnusable;
  } else {
    if (GetPublicKey(keyId, passedOn, tokenKey) != 0) return kNoPublicKey;
    record = tokenKey;
  }
  const uint32_t keyBytes = RecordBits(record) / 8;

  const int64_t length = Prepare(data, dataLength, keyBytes, input);
  if (length < 0) return kNotAPaddedBlock;

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  session.LoginWithCachedPin();  // not examined

  CK_OBJECT_HANDLE key = 0;
  if (temporaryKey) {
    if (CreateSessionKey(session, record, keyBytes, &key) != CKR_OK) return kKeyUnusable;
  } else {
    const binding::FindResult search = FindKey(session, kPublicKeyClass, keyId, &key, 1);
    if (search.InitFailed()) return kKeyUnusable;
    if (!search.Found()) return kKeyNotFound;
  }

  CK_FUNCTION_LIST &functions = session.Functions();
  CK_MECHANISM mechanism = Mechanism(CKM_RSA_PKCS);
  // A temporary key left here ends with the session, being a session object.
  if (functions.C_EncryptInit(session.Handle(), &mechanism, key) != CKR_OK) {
    return kEncryptInitFailed;
  }

  binding::CallerLength produced(outputLength);
  const CK_RV rv = functions.C_Encrypt(session.Handle(), input.bytes, static_cast<CK_ULONG>(length),
                                       output, produced.Get());
  if (temporaryKey) functions.C_DestroyObject(session.Handle(), key);
  return rv == CKR_OK ? 0 : kEncryptFailed;
}

}  // namespace vexa::keys
