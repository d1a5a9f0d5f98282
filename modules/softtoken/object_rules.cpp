/*
 * Decides whether the soft token accepts a new object's template. The object's class is settled
 * first, from how the object comes to be. Strict-mode checks run next, but only when asked. Then
 * the rule tying token-held secret values to CKA_PRIVATE is applied, and last, for RSA keys made
 * from parts, whether OpenSSL accepts those parts. The first check that fails gives the result.
 */
#include "softtoken/object_rules.h"

#include "softtoken/rsa_keys.h"

namespace vexa::modules::soft {
namespace {

// Attributes that strict mode refuses in generated key-pair templates and in created private keys;
// any one of them present is enough.
constexpr CK_ATTRIBUTE_TYPE kTokenKnowledge[] = {CKA_LOCAL, CKA_ALWAYS_SENSITIVE,
                                                 CKA_NEVER_EXTRACTABLE};

// For a generated object the class follows its origin, whatever CKA_CLASS the template holds. A
// created object takes its class from the template, or CKO_VENDOR_DEFINED when there is none, so
// no class-specific check below applies to it.
CK_OBJECT_CLASS ClassOf(const Attributes &attributes, NewObject origin) {
  switch (origin) {
    case NewObject::kGeneratedPublic:
      return CKO_PUBLIC_KEY;
    case NewObject::kGeneratedPrivate:
      return CKO_PRIVATE_KEY;
    case NewObject::kGeneratedSecret:
      return CKO_SECRET_KEY;
    case NewObject::kCreated:
      break;
  }
  return attributes.Number(CKA_CLASS).value_or(CKO_VENDOR_DEFINED);
}

// The read-only checks come before the CKA_DECRYPT check, so a created public key template holding
// both CKA_MODULUS_BITS and CKA_DECRYPT is refused with CKR_ATTRIBUTE_READ_ONLY.
CK_RV CheckStrict(const Attributes &attributes, NewObject origin, CK_OBJECT_CLASS objectClass) {
  const bool generatedPair =
      origin == NewObject::kGeneratedPublic || origin == NewObject::kGeneratedPrivate;
  const bool createdPrivate = origin == NewObject::kCreated && objectClass == CKO_PRIVATE_KEY;
  if (generatedPair || createdPrivate) {
    for (CK_ATTRIBUTE_TYPE type : kTokenKnowledge) {
      if (attributes.Has(type)) return CKR_ATTRIBUTE_READ_ONLY;
    }
  }
  if (origin == NewObject::kCreated && objectClass == CKO_PUBLIC_KEY &&
      attributes.Has(CKA_MODULUS_BITS)) {
    return CKR_ATTRIBUTE_READ_ONLY;
  }
  if (objectClass == CKO_PUBLIC_KEY && attributes.Has(CKA_DECRYPT)) {
    return CKR_ATTRIBUTE_TYPE_INVALID;
  }
  return CKR_OK;
}

}  // namespace

CK_RV CheckNewObject(const Attributes &attributes, NewObject origin, bool strict) {
  const CK_OBJECT_CLASS objectClass = ClassOf(attributes, origin);
  if (strict) {
    const CK_RV rv = CheckStrict(attributes, origin, objectClass);
    if (rv != CKR_OK) return rv;
  }
  // The store seals the keys it keeps, which only a login opens: a token key
  // whose values are secret cannot be a public object.
  const bool secretValues = objectClass == CKO_PRIVATE_KEY || objectClass == CKO_SECRET_KEY;
  // A missing CKA_TOKEN counts as false and a missing CKA_PRIVATE counts as true, so only a
  // template with an explicit CKA_TOKEN true and an explicit CKA_PRIVATE false is refused.
  if (secretValues && attributes.FlagOr(CKA_TOKEN, false) &&
      !attributes.FlagOr(CKA_PRIVATE, true)) {
    return CKR_TEMPLATE_INCONSISTENT;
  }
  const bool rsaKey = (objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY) &&
                      attributes.Number(CKA_KEY_TYPE) == CKK_RSA;
  // Generated keys skip the OpenSSL part check, since their parts come from OpenSSL itself.
  if (origin != NewObject::kCreated || !rsaKey) return CKR_OK;
  return CheckNewRsaKey(attributes, objectClass == CKO_PRIVATE_KEY);
}

}  // namespace vexa::modules::soft
