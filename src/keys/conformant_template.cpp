#include "keys/conformant_template.h"

#include <algorithm>
#include <iterator>

namespace vexa::keys {

namespace {

// Values the token sets itself, from what it knows of the key's history.
constexpr CK_ATTRIBUTE_TYPE kSetByToken[] = {
    CKA_LOCAL,
    CKA_KEY_GEN_MECHANISM,
    CKA_ALWAYS_SENSITIVE,
    CKA_NEVER_EXTRACTABLE,
};

// The uses and protections the standard defines for private keys alone.
constexpr CK_ATTRIBUTE_TYPE kPrivateKeyOnly[] = {
    CKA_SENSITIVE, CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP, CKA_EXTRACTABLE,
};

// The uses and the size the standard defines for public keys alone.
constexpr CK_ATTRIBUTE_TYPE kPublicKeyOnly[] = {
    CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP, CKA_MODULUS_BITS,
};

template <std::size_t N>
bool In(const CK_ATTRIBUTE_TYPE (&types)[N], CK_ATTRIBUTE_TYPE type) noexcept {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

}  // namespace

bool RefusesAnAttribute(CK_RV rv) noexcept {
  return rv == CKR_ATTRIBUTE_READ_ONLY || rv == CKR_ATTRIBUTE_TYPE_INVALID ||
         rv == CKR_TEMPLATE_INCONSISTENT;
}

bool ConformantAttribute(CK_ATTRIBUTE_TYPE type, CK_OBJECT_CLASS keyClass,
                         KeyOrigin origin) noexcept {
  if (In(kSetByToken, type)) return false;
  if (keyClass == CKO_PUBLIC_KEY) {
    if (In(kPrivateKeyOnly, type)) return false;
    // Generation takes the size; a key created from parts has it from its modulus.
    if (type == CKA_MODULUS_BITS && origin == KeyOrigin::kCreated) return false;
  }
  if (keyClass == CKO_PRIVATE_KEY && In(kPublicKeyOnly, type)) return false;
  return true;
}

void ConformantTemplate::Keep(const CK_ATTRIBUTE *attributes, std::size_t count,
                              CK_OBJECT_CLASS keyClass, KeyOrigin origin) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    if (ConformantAttribute(attributes[i].type, keyClass, origin)) kept_[count_++] = attributes[i];
  }
}

}  // namespace vexa::keys
