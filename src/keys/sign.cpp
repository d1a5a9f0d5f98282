#include "keys/sign.h"

#include <cstring>

#include "binding/caller_length.h"
#include "binding/session.h"
#include "binding/trace.h"
#include "keys/key_records.h"
#include "keys/key_session.h"
#include "keys/unwrap_block.h"

namespace vexa::keys {

namespace {

constexpr int32_t kOpenFailed = -13;
constexpr int32_t kSearchInitFailed = -14;
constexpr int32_t kKeyNotFound = -15;
constexpr int32_t kSignInitFailed = -16;
constexpr int32_t kSignFailed = -17;

// Only a block as long as the token's modulus is looked at for padding.
constexpr int32_t kBlockLength = static_cast<int32_t>(kTokenKeyBytes);

struct ToSign {
  CK_MECHANISM_TYPE mechanism;
  CK_ULONG length;
};

// Puts what is to be signed into the working buffer and chooses how.
ToSign Choose(const uint8_t *data, uint32_t dataLength, WorkingBuffer &input) noexcept {
  if (dataLength == kTokenKeyBytes) {
    int32_t payload =
        UnwrapBlockType01(input.bytes, kBlockLength, data, kBlockLength, kBlockLength + 1);
    if (payload < 0) {
      payload = UnwrapBlockType02(input.bytes, kBlockLength, data, kBlockLength, kBlockLength + 1);
    }
    if (payload >= 0) return {CKM_RSA_PKCS, static_cast<CK_ULONG>(payload)};
    std::memcpy(input.bytes, data, dataLength);
    return {CKM_RSA_X_509, dataLength};
  }
  if (dataLength > 0) std::memcpy(input.bytes, data, dataLength);
  return {CKM_RSA_PKCS, dataLength};
}

}  // namespace

int32_t Sign(const char *keyId, const uint8_t *data, uint32_t dataLength, uint8_t *signature,
             uint32_t *signatureLength) noexcept {
  binding::TraceLine("======>VEXA_Sign starting");
  binding::TraceLine(keyId);

  WorkingBuffer input;
  // Data longer than the working buffer is never copied into it.
  if (dataLength > WorkingBuffer::kSize) return kSignFailed;
  const ToSign toSign = Choose(data, dataLength, input);
  binding::TraceLine(toSign.mechanism == CKM_RSA_X_509 ? "      ======>CKM_RSA_X_509"
                                                       : "      ======>CKM_RSA_PKCS");
  binding::TraceDump(input.bytes, toSign.length);

  binding::Session session;
  CK_RV rv = session.Open();
  if (rv != CKR_OK) {
    binding::TraceFailure("      ------>C_OpenSession", rv);
    return kOpenFailed;
  }

  rv = session.LoginWithCachedPin();
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    // A refused login: close without logout, trace after the close, and
    // hand the module's result back.
    session.SkipLogout();
    session.End();
    binding::TraceFailure("      ------>C_Login", rv);
    return static_cast<int32_t>(rv);
  }

  CK_OBJECT_HANDLE key = 0;
  const binding::FindResult search = FindKey(session, kPrivateKeyClass, keyId, &key, 1);
  if (search.InitFailed()) {
    binding::TraceFailure("      ------>C_FindObjectsInit", search.initResult);
    return kSearchInitFailed;
  }
  if (!search.Found()) {
    // Named after the last call of the search, with the result of C_FindObjects.
    binding::TraceFailure("      ------>C_FindObjectsFinal", search.findResult);
    return kKeyNotFound;
  }

  CK_FUNCTION_LIST &functions = session.Functions();
  CK_MECHANISM mechanism = Mechanism(toSign.mechanism);
  rv = functions.C_SignInit(session.Handle(), &mechanism, key);
  if (rv != CKR_OK) {
    binding::TraceFailure("      ------>C_SignInit", rv);
    return kSignInitFailed;
  }

  binding::CallerLength length(signatureLength);
  rv = functions.C_Sign(session.Handle(), input.bytes, toSign.length, signature, length.Get());
  session.End();  // the failure line of C_Sign follows the clean-up
  if (rv != CKR_OK) {
    binding::TraceFailure("      ------>C_Sign", rv);
    return kSignFailed;
  }
  binding::TraceLine("======>VEXA_Sign succeed");
  return 0;
}

}  // namespace vexa::keys
