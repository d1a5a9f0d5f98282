/*
 * Runs the token's services that need no key pair through the PKCS#11 module: the session-key
 * cipher, random bytes and the serial number. Encrypt and Decrypt share Run, which a Direction
 * steers. The caller's key is copied into a SessionKeyTemplate, a session is opened, and
 * C_GenerateKey makes a session key object that TemporaryKey holds. The direction's init and
 * single-part calls then run on that object. Locals go in reverse order, so on each return the key
 * object is destroyed first, then the session, and the template's copy of the key last.
 */
#include "cipher/cipher.h"

#include <cstring>

#include "binding/call_arguments.h"
#include "binding/session.h"
#include "binding/template.h"
#include "binding/token_binding.h"
#include "binding/trace.h"
#include "binding/wipe.h"
#include "vexa_tk.h"

namespace vexa::cipher {

namespace {

// The module's vendor cipher: the same number names the mechanism and the
// key type of its secret key.
constexpr CK_ULONG kVendorCipher = CKM_VENDOR_DEFINED + 0x21;
constexpr CK_ULONG kSecretKeyClass = CKO_SECRET_KEY;
constexpr CK_ULONG kSessionKeySize = VEXA_SESSION_KEY_SIZE;

// Lets GetIcsn copy sizeof serialNumber bytes into a buffer the caller sized as VEXA_ICSN_SIZE.
static_assert(sizeof(CK_TOKEN_INFO{}.serialNumber) == VEXA_ICSN_SIZE);

// One direction of the cipher: its two calls and the codes of its steps.
struct Direction {
  // The init and run members of both directions have the same signatures, so one member-pointer
  // type holds either, and Run calls them as functions.*init and functions.*run.
  CK_C_EncryptInit CK_FUNCTION_LIST::*init;
  CK_C_Encrypt CK_FUNCTION_LIST::*run;
  int32_t openFailed;
  int32_t generateFailed;
  int32_t initFailed;
  int32_t runFailed;
};

constexpr Direction kEncrypt = {
    .init = &CK_FUNCTION_LIST::C_EncryptInit,
    .run = &CK_FUNCTION_LIST::C_Encrypt,
    .openFailed = -57,
    .generateFailed = -60,
    .initFailed = -61,
    .runFailed = -62,
};
constexpr Direction kDecrypt = {
    .init = &CK_FUNCTION_LIST::C_DecryptInit,
    .run = &CK_FUNCTION_LIST::C_Decrypt,
    .openFailed = -63,
    .generateFailed = -64,
    .initFailed = -65,
    .runFailed = -66,
};

// The template of the temporary key object, holding its own copy of the
// session key in a working buffer, which wipes it when it goes.
class SessionKeyTemplate {
 public:
  // Copies exactly kSize bytes, so sessionKey must point at that many; it is not tested for null.
  explicit SessionKeyTemplate(const uint8_t *sessionKey) noexcept {
    std::memcpy(value_.Bytes(), sessionKey, value_.kSize);
  }
  // A copy would keep its CKA_VALUE entry pointing into the original's buffer.
  SessionKeyTemplate(const SessionKeyTemplate &) = delete;
  SessionKeyTemplate &operator=(const SessionKeyTemplate &) = delete;

  CK_ATTRIBUTE *Attributes() noexcept { return attributes_; }
  CK_ULONG Count() const noexcept { return binding::CountOf(attributes_); }

 private:
  // Declared before attributes_, so the CKA_VALUE entry points into this object's own buffer,
  // which the constructor body then fills.
  binding::WorkingBuffer<VEXA_SESSION_KEY_SIZE> value_;
  // With CKA_TOKEN false the key is a session object rather than one stored on the token; the
  // eight entries are what Count reports.
  CK_ATTRIBUTE attributes_[8] = {
      binding::Attribute::Number(CKA_CLASS, kSecretKeyClass),
      binding::Attribute::Number(CKA_KEY_TYPE, kVendorCipher),
      binding::Attribute::Flag(CKA_TOKEN, binding::kFalse),
      binding::Attribute::Flag(CKA_PRIVATE, binding::kTrue),
      binding::Attribute::Flag(CKA_ENCRYPT, binding::kTrue),
      binding::Attribute::Flag(CKA_DECRYPT, binding::kTrue),
      binding::Attribute::Bytes(CKA_VALUE, value_.Bytes(), value_.kSize),
      binding::Attribute::Number(CKA_VALUE_LEN, kSessionKeySize),
  };
};

// The key object lives from C_GenerateKey until this goes, which is before
// the session that holds it closes.
class TemporaryKey {
 public:
  TemporaryKey(binding::Session &session, CK_OBJECT_HANDLE key) noexcept
      : session_(session), key_(key) {}
  // Runs on every return after a successful generation; the result of C_DestroyObject is not
  // examined.
  ~TemporaryKey() { session_.Functions().C_DestroyObject(session_.Handle(), key_); }
  TemporaryKey(const TemporaryKey &) = delete;
  TemporaryKey &operator=(const TemporaryKey &) = delete;

  CK_OBJECT_HANDLE Handle() const noexcept { return key_; }

 private:
  // Held by reference, so the Session must outlive this; in Run it is declared earlier and is
  // therefore destroyed later.
  binding::Session &session_;
  CK_OBJECT_HANDLE key_;
};

int32_t Run(const Direction &direction, const uint8_t *sessionKey, const uint8_t *input,
            uint32_t inputLength, uint8_t *output, uint32_t *outputLength) noexcept {
  // Built first, so it is destroyed last, after the key object and the session are gone.
  SessionKeyTemplate keyTemplate(sessionKey);
  CK_MECHANISM mechanism = binding::Mechanism(kVendorCipher);

  binding::Session session;
  if (session.Open() != CKR_OK) return direction.openFailed;
  CK_FUNCTION_LIST &functions = session.Functions();

  CK_OBJECT_HANDLE generated = 0;
  if (functions.C_GenerateKey(session.Handle(), &mechanism, keyTemplate.Attributes(),
                              keyTemplate.Count(), &generated) != CKR_OK) {
    // Nothing was generated, so there is no object to destroy.
    return direction.generateFailed;
  }
  // Declared after session, so the key object is destroyed before the session.
  const TemporaryKey key(session, generated);

  if ((functions.*direction.init)(session.Handle(), &mechanism, key.Handle()) != CKR_OK) {
    return direction.initFailed;
  }

  // The caller's length passes through CallerLength, and its Get() is the length pointer the
  // module reads and writes.
  binding::CallerLength produced(outputLength);
  const CK_RV rv = (functions.*direction.run)(session.Handle(), binding::ModuleInput(input),
                                              inputLength, output, produced.Get());
  // Every failure of the run maps to one code: for example, CKR_BUFFER_TOO_SMALL while encrypting
  // gives -62, even though the module has reported the length it needs.
  return rv == CKR_OK ? 0 : direction.runFailed;
}

}  // namespace

int32_t Encrypt(const uint8_t *sessionKey, const uint8_t *input, uint32_t inputLength,
                uint8_t *output, uint32_t *outputLength) noexcept {
  return Run(kEncrypt, sessionKey, input, inputLength, output, outputLength);
}

int32_t Decrypt(const uint8_t *sessionKey, const uint8_t *input, uint32_t inputLength,
                uint8_t *output, uint32_t *outputLength) noexcept {
  return Run(kDecrypt, sessionKey, input, inputLength, output, outputLength);
}

int32_t GenerateRandomBytes(uint8_t *output, uint32_t length) noexcept {
  constexpr int32_t kOpenSessionFailed = -43;
  constexpr int32_t kGenerateRandomFailed = -6;

  binding::TraceLine("======>VEXA_GenerateRandomBytes starting");

  // A failed open is not traced.
  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenSessionFailed;

  const CK_RV rv = session.Functions().C_GenerateRandom(session.Handle(), output, length);
  // The session is ended before the result is looked at, so both outcomes are traced after it.
  session.End();
  // A failed generation is traced without the dump of its result.
  if (rv != CKR_OK) {
    binding::TraceFailedCall("C_GenerateRandom");
    return kGenerateRandomFailed;
  }
  binding::TraceLine("======>VEXA_GenerateRandomBytes succeed");
  return 0;
}

int32_t GetIcsn(uint8_t *icsn) noexcept {
  constexpr int32_t kGetTokenInfoFailed = -56;

  binding::TokenBinding &binding = binding::Binding();
  if (!binding.Bound()) return kGetTokenInfoFailed;

  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  if (binding.functions->C_GetTokenInfo(binding.Slot(), &info) != CKR_OK) {
    return kGetTokenInfoFailed;
  }
  // The fixed-width field is copied as it is, trailing blanks included.
  std::memcpy(icsn, info.serialNumber, sizeof info.serialNumber);
  return 0;
}

}  // namespace vexa::cipher
