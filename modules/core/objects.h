// The objects of the token: token objects and the session objects of open
// sessions. Handles grow with every creation, so handle order is creation
// order, and every search returns its matches in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "binding/pkcs11.h"
#include "core/attributes.h"

namespace vexa::modules {

struct Object {
  CK_OBJECT_HANDLE handle = 0;
  // Identity of a token object in a store; kept across reloads.
  std::uint64_t serial = 0;
  // The session that owns a session object; 0 for token objects.
  CK_SESSION_HANDLE session = 0;
  // A private session object made by a session without a logged-in user
  // (the session-key cipher's temporary key): usable without a login.
  bool openToPublic = false;
  Attributes attributes;
  // The soft token's private token objects as its store keeps them: the
  // attributes sealed under the token key (softtoken/token_secrets.h).
  // While nobody holds that key the object is `locked`: its attributes are
  // only CKA_TOKEN and CKA_PRIVATE, and no session sees it.
  Bytes sealed;
  bool locked = false;

  bool IsTokenObject() const { return attributes.FlagOr(CKA_TOKEN, false); }
  bool IsPrivate() const { return attributes.FlagOr(CKA_PRIVATE, false); }
  CK_OBJECT_CLASS Class() const {
    return attributes.Number(CKA_CLASS).value_or(CKO_VENDOR_DEFINED);
  }
};

class ObjectStore {
 public:
  // Stores the object under a new handle and returns that handle.
  CK_OBJECT_HANDLE Add(Object object);
  Object *Find(CK_OBJECT_HANDLE handle);
  void Remove(CK_OBJECT_HANDLE handle);
  void RemoveIf(const std::function<bool(const Object &)> &predicate);
  void Clear();

  // Handles of the objects that match `pattern` and `accept`, in creation
  // order.
  std::vector<CK_OBJECT_HANDLE> Match(const Attributes &pattern,
                                      const std::function<bool(const Object &)> &accept) const;

  std::map<CK_OBJECT_HANDLE, Object> &All() { return objects_; }
  const std::map<CK_OBJECT_HANDLE, Object> &All() const { return objects_; }

  // Back to no objects and handles from 1.
  void Restart();

 private:
  std::map<CK_OBJECT_HANDLE, Object> objects_;
  CK_OBJECT_HANDLE next_ = 1;
};

}  // namespace vexa::modules
