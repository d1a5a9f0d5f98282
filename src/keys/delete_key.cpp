#include "binding/session.h"
#include "binding/template.h"
#include "keys/key_pairs.h"

namespace vexa::keys {

namespace {

constexpr int32_t kOpenFailed = -44;
constexpr int32_t kSearchInitFailed = -45;

using binding::Attribute;
using binding::CountOf;

}  // namespace

int32_t DeleteKey(const char *keyId) noexcept {
  binding::Session session;
  if (session.Open() != CKR_OK) return kOpenFailed;
  // No login: only the objects a session without a user sees are reached.

  CK_FUNCTION_LIST &functions = session.Functions();
  const CK_SESSION_HANDLE handle = session.Handle();
  // Any object class: the identifier alone decides.
  CK_ATTRIBUTE search[] = {
      Attribute::Text(CKA_ID, keyId),
  };
  if (functions.C_FindObjectsInit(handle, search, CountOf(search)) != CKR_OK) {
    return kSearchInitFailed;
  }
  // One object at a time, each destroyed before the next is asked for.
  for (;;) {
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG found = 0;
    if (functions.C_FindObjects(handle, &object, 1, &found) != CKR_OK || found == 0) break;
    functions.C_DestroyObject(handle, object);
  }
  functions.C_FindObjectsFinal(handle);
  return 0;
}

}  // namespace vexa::keys
