#include "keys/key_use.h"

#include <cstring>

#include "binding/call_arguments.h"
#include "binding/session.h"
#include "binding/template.h"
#include "binding/trace.h"
#include "binding/wipe.h"
#include "keys/conformant_template.h"
#include "keys/key_pairs.h"
#include "keys/key_records.h"
#include "keys/unwrap_block.h"

namespace vexa::keys {

namespace {

using binding::Attribute;
using binding::kFalse;
using binding::kTrue;

// The data handed to C_Sign or C_Encrypt: zeroed at the start of the call,
// wiped at its end.
using WorkingBuffer = binding::WorkingBuffer<256>;

// Only a block as long as the token's modulus is looked at for padding.
constexpr int32_t kBlockLength = static_cast<int32_t>(kTokenKeyBytes);

struct ToSign {
  CK_MECHANISM_TYPE mechanism;
  CK_ULONG length;
};

// Puts what is to be signed into the working buffer and chooses how.
ToSign ChooseSignature(const uint8_t *data, uint32_t dataLength, WorkingBuffer &input) noexcept {
  if (dataLength == kTokenKeyBytes) {
    int32_t payload =
        UnwrapBlockType01(input.Bytes(), kBlockLength, data, kBlockLength, kBlockLength + 1);
    if (payload < 0) {
      payload =
          UnwrapBlockType02(input.Bytes(), kBlockLength, data, kBlockLength, kBlockLength + 1);
    }
    if (payload >= 0) return {CKM_RSA_PKCS, static_cast<CK_ULONG>(payload)};
    std::memcpy(input.Bytes(), data, dataLength);
    return {CKM_RSA_X_509, dataLength};
  }
  if (dataLength > 0) std::memcpy(input.Bytes(), data, dataLength);
  return {CKM_RSA_PKCS, dataLength};
}

// Puts what is to be encrypted into the working buffer: the payload of a
// PKCS#1 block as long as the key, or the data unchanged. Returns its length,
// or -1 for a block as long as the key that carries no padding.
int64_t PrepareEncryption(const uint8_t *data, uint32_t dataLength, uint32_t keyBytes,
                          WorkingBuffer &input) noexcept {
  if (dataLength == keyBytes) {
    const auto n = static_cast<int32_t>(keyBytes);
    int32_t payload = UnwrapBlockType02(input.Bytes(), n, data, n, n + 1);
    if (payload < 0) payload = UnwrapBlockType01(input.Bytes(), n, data, n, n + 1);
    return payload;
  }
  if (dataLength > 0) std::memcpy(input.Bytes(), data, dataLength);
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

int32_t Sign(const char *keyId, const uint8_t *data, uint32_t dataLength, uint8_t *signature,
             uint32_t *signatureLength) noexcept {
  constexpr int32_t kOpenFailed = -13;
  constexpr int32_t kSearchInitFailed = -14;
  constexpr int32_t kKeyNotFound = -15;
  constexpr int32_t kSignInitFailed = -16;
  constexpr int32_t kSignFailed = -17;

  binding::TraceLine("======>VEXA_Sign starting");
  binding::TraceLine(keyId);

  WorkingBuffer input;
  // Data longer than the working buffer is never copied into it.
  if (dataLength > WorkingBuffer::kSize) return kSignFailed;
  const ToSign toSign = ChooseSignature(data, dataLength, input);
  binding::TraceLine(toSign.mechanism == CKM_RSA_X_509 ? "      ======>CKM_RSA_X_509"
                                                       : "      ======>CKM_RSA_PKCS");
  binding::TraceDump(input.Bytes(), toSign.length);

  binding::Session session;
  if (session.OpenTraced() != CKR_OK) return kOpenFailed;

  CK_RV rv = session.LoginWithCachedPin();
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    // A refused login: close without logout, trace after the close, and
    // hand the module's result back.
    session.SkipLogout();
    session.End();
    binding::TraceFailedCall("C_Login", rv);
    return static_cast<int32_t>(rv);
  }

  CK_OBJECT_HANDLE key = 0;
  const binding::FindResult search = FindKey(session, kPrivateKeyClass, keyId, &key, 1);
  if (search.InitFailed()) {
    binding::TraceFailedCall("C_FindObjectsInit", search.initResult);
    return kSearchInitFailed;
  }
  if (!search.Found()) {
    // Named after the last call of the search, with the result of C_FindObjects.
    binding::TraceFailedCall("C_FindObjectsFinal", search.findResult);
    return kKeyNotFound;
  }

  CK_FUNCTION_LIST &functions = session.Functions();
  CK_MECHANISM mechanism = binding::Mechanism(toSign.mechanism);
  rv = functions.C_SignInit(session.Handle(), &mechanism, key);
  if (rv != CKR_OK) {
    binding::TraceFailedCall("C_SignInit", rv);
    return kSignInitFailed;
  }

  binding::CallerLength length(signatureLength);
  rv = functions.C_Sign(session.Handle(), input.Bytes(), toSign.length, signature, length.Get());
  session.End();  // the failure line of C_Sign follows the clean-up
  if (rv != CKR_OK) {
    binding::TraceFailedCall("C_Sign", rv);
    return kSignFailed;
  }
  binding::TraceLine("======>VEXA_Sign succeed");
  return 0;
}

int32_t PublicEncrypt(const char *keyId, uint32_t passedOn, const uint8_t *record,
                      const uint8_t *data, uint32_t dataLength, uint8_t *output,
                      uint32_t *outputLength) noexcept {
  constexpr int32_t kNoPublicKey = -22;
  constexpr int32_t kNotAPaddedBlock = -23;
  constexpr int32_t kOpenFailed = -24;
  constexpr int32_t kKeyUnusable = -25;  // key object not created, or search not started
  constexpr int32_t kKeyNotFound = -26;
  constexpr int32_t kEncryptInitFailed = -27;
  constexpr int32_t kEncryptFailed = -28;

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

  const int64_t length = PrepareEncryption(data, dataLength, keyBytes, input);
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
  CK_MECHANISM mechanism = binding::Mechanism(CKM_RSA_PKCS);
  // A temporary key left here ends with the session, being a session object.
  if (functions.C_EncryptInit(session.Handle(), &mechanism, key) != CKR_OK) {
    return kEncryptInitFailed;
  }

  binding::CallerLength produced(outputLength);
  const CK_RV rv = functions.C_Encrypt(session.Handle(), input.Bytes(),
                                       static_cast<CK_ULONG>(length), output, produced.Get());
  if (temporaryKey) functions.C_DestroyObject(session.Handle(), key);
  return rv == CKR_OK ? 0 : kEncryptFailed;
}

int32_t PrivateDecrypt(const char *keyId, uint32_t passedOn, const uint8_t *input,
                       uint32_t inputLength, uint8_t *output, uint32_t *outputLength) noexcept {
  constexpr int32_t kNoPublicKey = -29;
  constexpr int32_t kOpenFailed = -30;
  constexpr int32_t kSearchInitFailed = -31;
  constexpr int32_t kKeyNotFound = -32;
  constexpr int32_t kDecryptInitFailed = -33;
  constexpr int32_t kDecryptFailed = -34;

  // Only a check that the key pair exists and its public half can be read.
  uint8_t publicKey[public_record::kSize] = {};
  if (GetPublicKey(keyId, passedOn, publicKey) != 0) return kNoPublicKey;

  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  session.LoginWithCachedPin();  // not examined

  CK_OBJECT_HANDLE key = 0;
  const binding::FindResult search = FindKey(session, kPrivateKeyClass, keyId, &key, 1);
  if (search.InitFailed()) return kSearchInitFailed;
  if (!search.Found()) return kKeyNotFound;

  CK_FUNCTION_LIST &functions = session.Functions();
  CK_MECHANISM mechanism = binding::Mechanism(CKM_RSA_PKCS);
  if (functions.C_DecryptInit(session.Handle(), &mechanism, key) != CKR_OK) {
    return kDecryptInitFailed;
  }

  binding::CallerLength produced(outputLength);
  const CK_RV rv = functions.C_Decrypt(session.Handle(), binding::ModuleInput(input), inputLength,
                                       output, produced.Get());
  return rv == CKR_OK ? 0 : kDecryptFailed;
}

}  // namespace vexa::keys
