// OpenSSL's view of the keys the library hands out and takes in: the
// independent check of what the soft token computed.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

struct PkeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The RSA public key of a PublicKeyRecord (modulus of `bits`/8 bytes).
Pkey PublicKeyFromRecord(const uint8_t *record);

// A fresh 1024-bit key with exponent 65537.
Pkey GenerateRsa1024();

// The PrivateKeyRecord of a 1024-bit key, every value right-aligned in the
// bytes an import sends, at the offsets records.h writes out.
Bytes PrivateRecordOf(EVP_PKEY *key);

// The raw RSA public operation on a signature, then the padding removed:
// RSA_PKCS1_PADDING or RSA_NO_PADDING. Empty when the signature is refused.
Bytes Recover(EVP_PKEY *key, const Bytes &signature, int padding);

// PKCS#1 v1.5 encryption and decryption.
Bytes Encrypt(EVP_PKEY *key, const Bytes &data);
Bytes Decrypt(EVP_PKEY *key, const Bytes &ciphertext);

}  // namespace vexa::test
