/*
 * Holds the session steps the key operations share: the search by class and identifier, and the
 * lookup of an earlier private key that runs before a new key is stored. It also holds the
 * destruction of that earlier key, which runs only after the new key is on the token, and the wipe
 * of the working buffer.
 */
#include "keys/key_session.h"

#include "binding/template.h"
#include "binding/wipe.h"

namespace vexa::keys {

using binding::Attribute;
using binding::CountOf;

binding::FindResult FindKey(binding::Session &session, CK_OBJECT_CLASS keyClass, const char *keyId,
                            CK_OBJECT_HANDLE *handles, CK_ULONG capacity) noexcept {
  const CK_ATTRIBUTE search[] = {
      Attribute::Number(CKA_CLASS, keyClass),
      Attribute::Text(CKA_ID, keyId),
  };
  return session.Find(search, CountOf(search), handles, capacity);
}

CK_OBJECT_HANDLE FindPriorPrivateKey(binding::Session &session, const char *keyId) noexcept {
  const CK_ATTRIBUTE search[] = {
      Attribute::Number(CKA_CLASS, kPrivateKeyClass),
      Attribute::Number(CKA_KEY_TYPE, kRsaKeyType),
      Attribute::Text(CKA_ID, keyId),
  };
  CK_OBJECT_HANDLE prior = kNoPriorKey;
  const binding::FindResult result =
      session.Find(search, CountOf(search), &prior, 1, binding::FindMode::kAlwaysRunAllThree);
  return result.Found() ? prior : kNoPriorKey;
}

void DestroyPriorPrivateKey(binding::Session &session, CK_OBJECT_HANDLE prior) noexcept {
  if (prior != kNoPriorKey) session.Functions().C_DestroyObject(session.Handle(), prior);
}

// Because the wipe is in the destructor, the buffer is cleared on every exit from the scope that
// owns it, early returns included.
WorkingBuffer::~WorkingBuffer() { binding::SecureWipe(bytes, sizeof bytes); }

}  // namespace vexa::keys
