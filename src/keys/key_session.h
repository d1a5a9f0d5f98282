// Pieces the key operations share inside their sessions: the key search by
// class and identifier, the mechanisms, and the working buffer handed to
// C_Sign and C_Encrypt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binding/pkcs11.h"
#include "binding/session.h"

namespace vexa::keys {

inline constexpr CK_OBJECT_CLASS kPublicKeyClass = CKO_PUBLIC_KEY;
inline constexpr CK_OBJECT_CLASS kPrivateKeyClass = CKO_PRIVATE_KEY;
inline constexpr CK_KEY_TYPE kRsaKeyType = CKK_RSA;
// No object: 0 is never a valid object handle.
inline constexpr CK_OBJECT_HANDLE kNoPriorKey = 0;

// C_FindObjectsInit with {CKA_CLASS = keyClass, CKA_ID = the identifier
// without its terminator}, then C_FindObjects for at most `capacity` handles
// and C_FindObjectsFinal.
binding::FindResult FindKey(binding::Session &session, CK_OBJECT_CLASS keyClass, const char *keyId,
                            CK_OBJECT_HANDLE *handles, CK_ULONG capacity) noexcept;

// Before a key pair is made under `keyId`: the first private RSA key that
// carries the identifier, kNoPriorKey when there is none. The search
// runs its three calls whatever they return, and no result is reported: a
// failed search lets the caller go on.
CK_OBJECT_HANDLE FindPriorPrivateKey(binding::Session &session, const char *keyId) noexcept;

// Once the new pair is on the token: destroys the key FindPriorPrivateKey
// found (nothing for kNoPriorKey). A module that refused the new pair
// keeps the earlier one. A failed destruction is not reported.
void DestroyPriorPrivateKey(binding::Session &session, CK_OBJECT_HANDLE prior) noexcept;

// A mechanism without parameter.
inline CK_MECHANISM Mechanism(CK_MECHANISM_TYPE type) noexcept { return {type, nullptr, 0}; }

// The data handed to C_Sign or C_Encrypt: zeroed at the start of the call,
// wiped at its end, since it may hold a caller's secret.
struct WorkingBuffer {
  static constexpr std::size_t kSize = 256;

  WorkingBuffer() noexcept = default;
  ~WorkingBuffer();
  WorkingBuffer(const WorkingBuffer &) = delete;
  WorkingBuffer &operator=(const WorkingBuffer &) = delete;

  uint8_t bytes[kSize] = {};
};

}  // namespace vexa::keys
