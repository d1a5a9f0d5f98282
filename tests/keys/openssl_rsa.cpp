#include "openssl_rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "keys/key_records.h"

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

Ctx ContextOf(EVP_PKEY *key) { return Ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)); }

// One operation with an output no longer than the modulus.
template <typename Init, typename Run>
Bytes Apply(EVP_PKEY *key, const Bytes &input, int padding, Init init, Run run) {
  Ctx ctx = ContextOf(key);
  if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0) {
    return {};
  }
  Bytes output(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t length = output.size();
  if (run(ctx.get(), output.data(), &length, input.data(), input.size()) <= 0) return {};
  output.resize(length);
  return output;
}

}  // namespace

Pkey PublicKeyFromRecord(const uint8_t *record) {
  const std::size_t bytes = keys::RecordBits(record) / 8;
  Bn n(BN_bin2bn(keys::ModulusTail(record, bytes), static_cast<int>(bytes), nullptr));
  Bn e(BN_bin2bn(record + keys::public_record::kExponent,
                 static_cast<int>(keys::public_record::kExponentSize), nullptr));
  OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e.get());
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) > 0) {
    EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params);
  }
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  return Pkey(key);
}

Pkey GenerateRsa1024() {
  return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(1024)));
}

Bytes PrivateRecordOf(EVP_PKEY *key) {
  namespace field = keys::import_fields;
  const struct {
    const char *name;
    keys::Field field;
  } values[] = {
      {OSSL_PKEY_PARAM_RSA_N, field::kModulus},
      {OSSL_PKEY_PARAM_RSA_E, field::kExponent},
      {OSSL_PKEY_PARAM_RSA_D, field::kPrivateExponent},
      {OSSL_PKEY_PARAM_RSA_FACTOR1, field::kPrime1},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, field::kPrime2},
      {OSSL_PKEY_PARAM_RSA_EXPONENT1, field::kPrimeExponent1},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, field::kPrimeExponent2},
      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, field::kCoefficient},
  };
  Bytes record(keys::private_record::kSize, 0);
  keys::SetRecordBits(record.data(), 1024);
  for (const auto &value : values) {
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, value.name, &raw) <= 0) return {};
    Bn bn(raw);
    if (BN_bn2binpad(bn.get(), record.data() + value.field.SentOffset(),
                     static_cast<int>(value.field.sent)) < 0) {
      return {};
    }
  }
  return record;
}

Bytes Recover(EVP_PKEY *key, const Bytes &signature, int padding) {
  return Apply(key, signature, padding, EVP_PKEY_verify_recover_init, EVP_PKEY_verify_recover);
}

Bytes Encrypt(EVP_PKEY *key, const Bytes &data) {
  return Apply(key, data, RSA_PKCS1_PADDING, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt);
}

Bytes Decrypt(EVP_PKEY *key, const Bytes &ciphertext) {
  return Apply(key, ciphertext, RSA_PKCS1_PADDING, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
}

}  // namespace vexa::test
