// The soft token's checks of new objects, before the core's shared rules.
//
// Strict mode (VEXA_SOFTTOKEN_STRICT=1 at C_Initialize) refuses what
// conformant modules refuse in the library's fixed templates:
//   - CKA_LOCAL, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE in either
//     template of C_GenerateKeyPair and in C_CreateObject of a private key:
//     CKR_ATTRIBUTE_READ_ONLY;
//   - CKA_MODULUS_BITS in C_CreateObject of a public key:
//     CKR_ATTRIBUTE_READ_ONLY;
//   - CKA_DECRYPT on a public key: CKR_ATTRIBUTE_TYPE_INVALID.
// Read-only attributes are looked at first.
//
// In both modes an RSA key created from parts must be one OpenSSL accepts
// (a private key with modulus, public and private exponent), a private
// key's primes and CRT values, when given, must belong to it, and a private
// or secret key that is a token object must not be CKA_PRIVATE false: the
// store seals such keys (store_format.h), and only a login opens them
// (CKR_TEMPLATE_INCONSISTENT).
#pragma once

#include "core/face.h"

namespace vexa::modules::soft {

CK_RV CheckNewObject(const Attributes &attributes, NewObject origin, bool strict);

}  // namespace vexa::modules::soft
