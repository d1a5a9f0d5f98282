/*
 * Builds, generates and uses RSA keys with OpenSSL 3's EVP interface, as a check that is
 * independent of the library under test. Owning unique_ptr types free contexts and bignums on
 * every return path. PublicKeyFromRecord and PrivateRecordOf translate between the byte layout in
 * records.h and OpenSSL's key parameters. Recover, Encrypt and Decrypt all go through Apply, which
 * sizes the output to the modulus and trims it to the length OpenSSL reports. Every failure comes
 * back as a null key or as empty bytes.
 */
#include "openssl_rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <iterator>

#include "records.h"

namespace vexa::test {

namespace {

struct CtxFree {
  void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

struct BnFree {
  void operator()(BIGNUM *bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Uses the default library context and no property query.
Ctx ContextOf(EVP_PKEY *key) { return Ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)); }

// One operation with an output no longer than the modulus.
template <typename Init, typename Run>
Bytes Apply(EVP_PKEY *key, const Bytes &input, int padding, Init init, Run run) {
  Ctx ctx = ContextOf(key);
  // The steps short-circuit in order: a null context, a failed init or a rejected padding all give
  // the same empty result.
  if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0) {
    return {};
  }
  // For RSA this is the modulus length in bytes, for example 128 for a 1024-bit key. None of the
  // three operations writes more.
  Bytes output(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t length = output.size();
  if (run(ctx.get(), output.data(), &length, input.data(), input.size()) <= 0) return {};
  // Trims to what OpenSSL wrote: a PKCS#1 decrypt of a 30-byte plaintext leaves 30 bytes.
  output.resize(length);
  return output;
}

}  // namespace

Pkey PublicKeyFromRecord(const uint8_t *record) {
  // The division truncates: 1024 gives 128 bytes, 1020 gives 127, and any bits below 8 give 0,
  // which is refused. The upper limit of 256 is the size of the modulus field.
  const std::size_t bytes = BitsOf(record) / 8;
  if (bytes == 0 || bytes > 256) return nullptr;
  // The modulus field ends at offset 260, so the value is its last `bytes` bytes. For 128 bytes
  // that is offset 132, the same as kModulusSent.
  Bn n(BN_bin2bn(record + 260 - bytes, static_cast<int>(bytes), nullptr));
  // The whole 256-byte exponent field is read, and BN_bin2bn ignores its leading zeros.
  Bn e(BN_bin2bn(record + 260, 256, nullptr));
  OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e.get());
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *key = nullptr;
  // key starts as null, so a failed init or import returns an empty Pkey.
  if (EVP_PKEY_fromdata_init(ctx.get()) > 0) {
    EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params);
  }
  // n and e are released by their Bn owners when the function returns.
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  return Pkey(key);
}

Pkey GenerateRsa1024() {
  // The bit count is passed through a variadic argument, so it must be a size_t.
  return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(1024)));
}

Bytes PrivateRecordOf(EVP_PKEY *key) {
  // OpenSSL's names of the values, in the order of kSentRanges.
  const char *const names[] = {
      OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
      OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
      OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
      OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
  };
  // Keeps each OpenSSL name paired with its range, index by index.
  static_assert(std::size(names) == std::size(kSentRanges));
  Bytes record(kPrivateRecordSize, 0);
  // Every byte outside the copied values stays zero.
  std::copy(kBits1024.begin(), kBits1024.end(), record.begin());
  for (std::size_t i = 0; i < std::size(names); ++i) {
    BIGNUM *raw = nullptr;
    // A key without this parameter, such as a public-only key, gives an empty record.
    if (EVP_PKEY_get_bn_param(key, names[i], &raw) <= 0) return {};
    Bn bn(raw);
    const SentRange &range = kSentRanges[i];
    // BN_bn2binpad right-aligns the value with leading zeros and fails if the value is longer than
    // the range, for example a prime longer than 64 bytes.
    if (BN_bn2binpad(bn.get(), record.data() + range.offset, static_cast<int>(range.size)) < 0) {
      return {};
    }
  }
  return record;
}

Bytes Recover(EVP_PKEY *key, const Bytes &signature, int padding) {
  // With RSA_NO_PADDING the whole 128-byte block of a 1024-bit key comes back.
  return Apply(key, signature, padding, EVP_PKEY_verify_recover_init, EVP_PKEY_verify_recover);
}

Bytes Encrypt(EVP_PKEY *key, const Bytes &data) {
  return Apply(key, data, RSA_PKCS1_PADDING, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt);
}

Bytes Decrypt(EVP_PKEY *key, const Bytes &ciphertext) {
  return Apply(key, ciphertext, RSA_PKCS1_PADDING, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
}

}  // namespace vexa::test
