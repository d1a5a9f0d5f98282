// The one retry the key operations make when a module refuses an attribute
// of their fixed templates.
//
// The templates are sent exactly as the attribute tables give them first.
// A conformant module refuses some of their attributes (CKA_LOCAL and the
// other values only the token may set; CKA_MODULUS_BITS when a public key
// is created from its parts; CKA_DECRYPT, which a public key does not have)
// with CKR_ATTRIBUTE_READ_ONLY, CKR_ATTRIBUTE_TYPE_INVALID or
// CKR_TEMPLATE_INCONSISTENT. On one of these results the call is made once
// more with the conformant subset of each template; whatever the second
// call returns is the result. Codes and clean-up of the operations do not
// change: they look at that result alone.
#pragma once

#include <cstddef>

#include "binding/pkcs11.h"
#include "binding/session.h"

namespace vexa::keys {

// How the key object comes into being: the same attribute may be the
// caller's to give on generation and the token's on creation from parts.
enum class KeyOrigin {
  kGenerated,  // C_GenerateKeyPair
  kCreated,    // C_CreateObject
};

// True for the results by which a module refuses an attribute of a
// template, and the retry with the conformant subset is made.
bool RefusesAnAttribute(CK_RV rv) noexcept;

// True when a conformant module accepts `type` in the template of a key of
// `keyClass` made by `origin`: false for the attributes the token sets
// itself, for the attributes the class does not define, and for
// CKA_MODULUS_BITS of a public key created from its parts.
bool ConformantAttribute(CK_ATTRIBUTE_TYPE type, CK_OBJECT_CLASS keyClass,
                         KeyOrigin origin) noexcept;

// A fixed template without the attributes ConformantAttribute turns away,
// the others in their order. The values are referenced, not copied: the
// template's storage must outlive this.
class ConformantTemplate {
 public:
  // Room for the largest template of the key operations (the import).
  static constexpr std::size_t kCapacity = 28;

  template <std::size_t N>
  ConformantTemplate(const CK_ATTRIBUTE (&attributes)[N], CK_OBJECT_CLASS keyClass,
                     KeyOrigin origin) noexcept {
    static_assert(N <= kCapacity, "template larger than the subset's room");
    Keep(attributes, N, keyClass, origin);
  }
  ConformantTemplate(const ConformantTemplate &) = delete;
  ConformantTemplate &operator=(const ConformantTemplate &) = delete;

  CK_ATTRIBUTE *Attributes() noexcept { return kept_; }
  CK_ULONG Count() const noexcept { return count_; }

 private:
  void Keep(const CK_ATTRIBUTE *attributes, std::size_t count, CK_OBJECT_CLASS keyClass,
            KeyOrigin origin) noexcept;

  CK_ATTRIBUTE kept_[kCapacity] = {};
  CK_ULONG count_ = 0;
};

// C_CreateObject of a key of `keyClass` with `attributes`; when the module
// refuses an attribute, once more with the conformant subset.
template <std::size_t N>
CK_RV CreateKeyObject(binding::Session &session, CK_ATTRIBUTE (&attributes)[N],
                      CK_OBJECT_CLASS keyClass, CK_OBJECT_HANDLE *key) noexcept {
  CK_FUNCTION_LIST &functions = session.Functions();
  const CK_RV rv = functions.C_CreateObject(session.Handle(), attributes, N, key);
  if (!RefusesAnAttribute(rv)) return rv;
  ConformantTemplate subset(attributes, keyClass, KeyOrigin::kCreated);
  return functions.C_CreateObject(session.Handle(), subset.Attributes(), subset.Count(), key);
}

// C_GenerateKeyPair with the two templates; when the module refuses an
// attribute, once more with the conformant subset of each.
template <std::size_t P, std::size_t Q>
CK_RV GenerateKeyPairObjects(binding::Session &session, CK_MECHANISM &mechanism,
                             CK_ATTRIBUTE (&publicKey)[P], CK_ATTRIBUTE (&privateKey)[Q],
                             CK_OBJECT_HANDLE *newPublicKey,
                             CK_OBJECT_HANDLE *newPrivateKey) noexcept {
  CK_FUNCTION_LIST &functions = session.Functions();
  const CK_RV rv = functions.C_GenerateKeyPair(session.Handle(), &mechanism, publicKey, P,
                                               privateKey, Q, newPublicKey, newPrivateKey);
  if (!RefusesAnAttribute(rv)) return rv;
  ConformantTemplate publicSubset(publicKey, CKO_PUBLIC_KEY, KeyOrigin::kGenerated);
  ConformantTemplate privateSubset(privateKey, CKO_PRIVATE_KEY, KeyOrigin::kGenerated);
  return functions.C_GenerateKeyPair(session.Handle(), &mechanism, publicSubset.Attributes(),
                                     publicSubset.Count(), privateSubset.Attributes(),
                                     privateSubset.Count(), newPublicKey, newPrivateKey);
}

}  // namespace vexa::keys
