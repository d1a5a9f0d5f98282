// RSA through OpenSSL's EVP interface: key pairs, keys built from object
// attributes, and the three operations of the token.
#pragma once

#include "core/face.h"
#include "softtoken/evp_handles.h"

namespace vexa::modules::soft {

// Generates a key pair and stores its parts: CKA_MODULUS and
// CKA_PUBLIC_EXPONENT in both templates, the private exponent, primes, CRT
// exponents and coefficient in the private one.
CK_RV GenerateRsaKeyPair(CK_ULONG bits, const Bytes &publicExponent, Attributes &publicKey,
                         Attributes &privateKey);

// The EVP key of an RSA key object: a private key needs CKA_MODULUS,
// CKA_PUBLIC_EXPONENT and CKA_PRIVATE_EXPONENT (primes and CRT values are
// used when all five are there); a public key the first two.
// CKR_TEMPLATE_INCOMPLETE for a missing part, CKR_ATTRIBUTE_VALUE_INVALID
// for parts OpenSSL does not accept.
CK_RV LoadRsaKey(const Attributes &attributes, bool privateKey, Pkey &key);

// The check of an RSA key object that C_CreateObject makes: LoadRsaKey, and
// for a private key with primes and CRT values, that those belong to its
// modulus and exponents (CKR_ATTRIBUTE_VALUE_INVALID when they do not).
// OpenSSL signs and decrypts with the CRT values, and when the result does
// not check out it quietly starts again with the private exponent: a key
// with swapped or wrong CRT values would work here and fail on a token that
// computes with them, so it is refused as it is created.
CK_RV CheckNewRsaKey(const Attributes &attributes, bool privateKey);

// Sign and decrypt with a private key, encrypt with a public one. The input
// length has been checked by the core.
CK_RV RsaOperate(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Attributes &key,
                 const Bytes &input, Bytes &output);
// The same with the key loaded already.
CK_RV RsaOperateWith(EVP_PKEY *key, RsaOperation operation, CK_MECHANISM_TYPE mechanism,
                     const Bytes &input, Bytes &output);

// SHA-256 over the parts that LoadRsaKey takes for a private key, each with
// its length: two key objects with the same digest load the same key. Empty
// when a part is missing.
Bytes PrivateKeyDigest(const Attributes &attributes);

}  // namespace vexa::modules::soft
