/*
 * Generates an RSA key pair on the token under a caller's identifier and makes it replace any
 * earlier private key with that identifier. After opening a session and logging in with the cached
 * PIN, it notes the prior private key and builds the two templates. It then generates the pair,
 * with one retry when the module refuses an attribute. Only after success is the prior key
 * destroyed, and the new public-key object too, so the private-key object alone remains.
 */
#include "binding/session.h"
#include "binding/template.h"
#include "keys/conformant_template.h"
#include "keys/key_pairs.h"
#include "keys/key_session.h"

namespace vexa::keys {

namespace {

constexpr int32_t kOpenFailed = -58;
constexpr int32_t kGenerateFailed = -59;

// Big-endian bytes 0x01 0x00 0x01, which make 0x010001 = 65537.
constexpr CK_BYTE kPublicExponent65537[] = {0x01, 0x00, 0x01};

using binding::Attribute;
using binding::kFalse;
using binding::kTrue;

}  // namespace

int32_t GenerateKeyPair(const char *keyId, uint32_t modulusBits) noexcept {
  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  session.LoginWithCachedPin();  // not examined

  // Looked up before generating, while only an earlier key can carry this identifier.
  const CK_OBJECT_HANDLE prior = FindPriorPrivateKey(session, keyId);

  // Widened to CK_ULONG, the width a CKA_MODULUS_BITS value takes; the attribute points at this
  // local for the calls below.
  const CK_ULONG bits = modulusBits;
  CK_ATTRIBUTE publicKey[] = {
      Attribute::Number(CKA_CLASS, kPublicKeyClass),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Text(CKA_ID, keyId),
      Attribute::Flag(CKA_TOKEN, kTrue),
      Attribute::Flag(CKA_PRIVATE, kTrue),
      Attribute::Flag(CKA_MODIFIABLE, kTrue),
      Attribute::Flag(CKA_DERIVE, kFalse),
      Attribute::Flag(CKA_LOCAL, kFalse),
      Attribute::Flag(CKA_ENCRYPT, kTrue),
      Attribute::Flag(CKA_VERIFY, kTrue),
      Attribute::Flag(CKA_VERIFY_RECOVER, kTrue),
      Attribute::Flag(CKA_WRAP, kTrue),
      Attribute::Number(CKA_MODULUS_BITS, bits),
      Attribute::Bytes(CKA_PUBLIC_EXPONENT, kPublicExponent65537, sizeof kPublicExponent65537),
  };
  CK_ATTRIBUTE privateKey[] = {
      Attribute::Number(CKA_CLASS, kPrivateKeyClass),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Text(CKA_ID, keyId),
      Attribute::Flag(CKA_TOKEN, kTrue),
      Attribute::Flag(CKA_PRIVATE, kTrue),
      Attribute::Flag(CKA_MODIFIABLE, kTrue),
      Attribute::Flag(CKA_DERIVE, kFalse),
      Attribute::Flag(CKA_LOCAL, kFalse),
      Attribute::Flag(CKA_SENSITIVE, kTrue),
      Attribute::Flag(CKA_DECRYPT, kTrue),
      Attribute::Flag(CKA_SIGN, kTrue),
      Attribute::Flag(CKA_SIGN_RECOVER, kTrue),
      Attribute::Flag(CKA_UNWRAP, kTrue),
      Attribute::Flag(CKA_EXTRACTABLE, kTrue),
      Attribute::Flag(CKA_ALWAYS_SENSITIVE, kTrue),
      Attribute::Flag(CKA_NEVER_EXTRACTABLE, kTrue),
  };
  CK_MECHANISM mechanism = Mechanism(CKM_RSA_PKCS_KEY_PAIR_GEN);
  CK_OBJECT_HANDLE newPublicKey = 0;
  CK_OBJECT_HANDLE newPrivateKey = 0;
  // A refused attribute brings one retry with the conformant subsets.
  if (GenerateKeyPairObjects(session, mechanism, publicKey, privateKey, &newPublicKey,
                             &newPrivateKey) != CKR_OK) {
    // The prior key is still in place, since it is destroyed only after a successful generation.
    return kGenerateFailed;
  }

  // The new pair replaces the earlier one, and lives on as its private-key
  // object alone.
  DestroyPriorPrivateKey(session, prior);
  // The result is not examined; the pair still counts as generated.
  session.Functions().C_DestroyObject(session.Handle(), newPublicKey);
  return 0;
}

}  // namespace vexa::keys
