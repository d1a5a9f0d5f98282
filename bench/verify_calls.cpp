/*
 * Builds the inputs and calls that the verifier benchmarks time and cross-check. InputFor
 * generates one RSA key per bit length and packs its modulus and exponent into the library's
 * public-key record. It also draws a random value below that modulus. VexaVerifyWithRecord and
 * SharedVerifyWithRecord hand that record to VEXA_Verify: the first uses the linked function, the
 * second looks it up in the shared library. RecoverWith applies the same key through OpenSSL's raw
 * public operation. For the token's own key, VexaVerifyWithTokenKey passes only the identifier.
 * OpenSslVerifyWithTokenKey reads the modulus and exponent through the PKCS#11 function list,
 * rebuilds an OpenSSL key and recovers the same fixed value.
 */
#include "verify_calls.h"

#include <dlfcn.h>

#include <map>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "direct_calls.h"
#include "keys/key_records.h"
#include "soft_token.h"
#include "vexa_tk.h"

namespace vexa::bench {

namespace {

namespace record = keys::public_record;

// An RSA public key of OpenSSL's from big-endian modulus and exponent.
EVP_PKEY *PublicKeyOf(const uint8_t *modulus, std::size_t modulusLength, const uint8_t *exponent,
                      std::size_t exponentLength) {
  // A null from either conversion, the builder or the context skips the build below and leaves key
  // null; everything is still freed afterwards, since OpenSSL's free functions accept null.
  BIGNUM *n = BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr);
  BIGNUM *e = BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr);
  OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  EVP_PKEY *key = nullptr;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  // params is assigned inside the condition, so it exists only when both pushes succeeded;
  // otherwise it stays null for the free below.
  if (n != nullptr && e != nullptr && build != nullptr && ctx != nullptr &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1) {
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(n);
  BN_free(e);
  return key;
}

// A value below the token key's modulus (its top byte is zero).
const std::vector<uint8_t> &TokenKeySignature() {
  // Made once, on the first call, and shared by both token-key calls, so the library and OpenSSL
  // recover the same value and their blocks can be compared.
  static const std::vector<uint8_t> signature = [] {
    std::vector<uint8_t> value(kTokenKeyBits / 8);
    // Only the bytes after the first are filled, so the first byte stays zero and the value lies
    // below any kTokenKeyBits-bit modulus, whose top byte is non-zero.
    RAND_bytes(value.data() + 1, static_cast<int>(value.size() - 1));
    return value;
  }();
  return signature;
}

}  // namespace

const VerifyInput &InputFor(int bits) {
  // Keyed by bit length and filled lazily: the first call for a size generates everything, and
  // later calls return the same entry, recognised by its non-null key. std::map keeps references
  // valid across insertions.
  static std::map<int, VerifyInput> inputs;
  VerifyInput &input = inputs[bits];
  if (input.key != nullptr) return input;
  // Each benchmark calls InputFor before its timed loop, so key generation is never timed.
  input.key = EVP_RSA_gen(static_cast<unsigned>(bits));
  BIGNUM *n = nullptr;
  BIGNUM *e = nullptr;
  EVP_PKEY_get_bn_param(input.key, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(input.key, OSSL_PKEY_PARAM_RSA_E, &e);
  // The record starts zeroed, with the bit count written at its start; the modulus and exponent go
  // in big-endian, left-padded with zeros to their fields' fixed sizes.
  input.publicKeyRecord.assign(record::kSize, 0);
  keys::WriteU32(input.publicKeyRecord.data(), static_cast<uint32_t>(bits));
  BN_bn2binpad(n, input.publicKeyRecord.data() + record::kModulus, record::kModulusSize);
  BN_bn2binpad(e, input.publicKeyRecord.data() + record::kExponent, record::kExponentSize);
  BN_free(n);
  BN_free(e);
  // A random value below the modulus: its top bit is set, the value's clear.
  input.signature.resize(static_cast<std::size_t>(bits / 8));
  RAND_bytes(input.signature.data(), static_cast<int>(input.signature.size()));
  // Clearing the first byte's top bit keeps the value below the modulus, whose top bit is set, so
  // the unpadded public operation accepts it; at 1024 bits the value has 128 bytes and at most
  // 1023 significant bits.
  input.signature[0] &= 0x7F;
  return input;
}

bool VexaVerifyWithRecord(const VerifyInput &input, uint8_t *output) {
  uint32_t outputLength = 0;
  // Passes the record with an empty identifier, the form used here for a caller's key;
  // VexaVerifyWithTokenKey passes kKeyId and no record instead. Success is a zero result.
  return VEXA_Verify(nullptr, "", 0, input.publicKeyRecord.data(), input.signature.data(),
                     static_cast<uint32_t>(input.signature.size()), output, &outputLength) == 0;
}

// Verify mirrors VEXA_Verify's parameter list, so the looked-up symbol gets exactly the arguments
// the linked call gets.
bool SharedVerifyWithRecord(const VerifyInput &input, uint8_t *output) {
  using Verify = int32_t (*)(void *, const char *, uint32_t, const uint8_t *, const uint8_t *,
                             uint32_t, uint8_t *, uint32_t *);
  // Loaded once and kept for the program's life, as an application would.
  static const Verify verify = [] {
    // RTLD_LOCAL keeps the library's symbols from resolving later loads, while dlsym on the handle
    // still finds its own VEXA_Verify. A failed open or lookup leaves verify null, and every call
    // then returns false. The handle is never closed.
    void *library = dlopen(VEXA_BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<Verify>(dlsym(library, "VEXA_Verify")) : nullptr;
  }();
  uint32_t outputLength = 0;
  return verify != nullptr &&
         verify(nullptr, "", 0, input.publicKeyRecord.data(), input.signature.data(),
                static_cast<uint32_t>(input.signature.size()), output, &outputLength) == 0;
}

// Makes a fresh context on every call, unlike the timed OpenSSL loop, which reuses one. output
// needs room for signature.size() bytes, since length starts there.
bool RecoverWith(EVP_PKEY *key, const std::vector<uint8_t> &signature, uint8_t *output) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
  std::size_t length = signature.size();
  const bool ok =
      ctx != nullptr && EVP_PKEY_verify_recover_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
      EVP_PKEY_verify_recover(ctx, output, &length, signature.data(), signature.size()) > 0;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

bool VexaVerifyWithTokenKey(uint8_t *output) {
  const std::vector<uint8_t> &signature = TokenKeySignature();
  uint32_t outputLength = 0;
  return VEXA_Verify(nullptr, kKeyId, 0, nullptr, signature.data(),
                     static_cast<uint32_t>(signature.size()), output, &outputLength) == 0;
}

bool OpenSslVerifyWithTokenKey(uint8_t *output) {
  // Both buffers take a full modulus, because the exponent's length is unknown before the read;
  // DirectGetPublicKey sets the lengths actually written.
  uint8_t modulus[kTokenKeyBits / 8];
  uint8_t exponent[kTokenKeyBits / 8];
  CK_ULONG modulusLength = 0;
  CK_ULONG exponentLength = 0;
  const SoftToken &token = SoftToken::Get();
  if (!DirectGetPublicKey({token.Functions(), token.Slot()}, modulus, &modulusLength, exponent,
                          &exponentLength)) {
    return false;
  }
  // The key is rebuilt on every call, so the timed side includes reading the key through the
  // function list and building the OpenSSL key.
  EVP_PKEY *key = PublicKeyOf(modulus, modulusLength, exponent, exponentLength);
  const bool ok = key != nullptr && RecoverWith(key, TokenKeySignature(), output);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace vexa::bench
