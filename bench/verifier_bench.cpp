// VEXA_Verify with a caller's record against OpenSSL's raw RSA public
// operation (EVP_PKEY_verify_recover without padding), on the same key and
// signature, at 1024 and 2048 bits with exponent 65537.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "comparison.h"
#include "keys/key_records.h"
#include "vexa_tk.h"

namespace vexa::bench {

namespace {

namespace record = keys::public_record;

struct VerifyFixture {
  EVP_PKEY *key = nullptr;
  std::vector<uint8_t> publicKeyRecord;
  std::vector<uint8_t> signature;
};

// One generated key and signature per size, shared by both sides.
const VerifyFixture &Fixture(int bits) {
  static std::map<int, VerifyFixture> fixtures;
  VerifyFixture &fixture = fixtures[bits];
  if (fixture.key != nullptr) return fixture;
  fixture.key = EVP_RSA_gen(static_cast<unsigned>(bits));
  BIGNUM *n = nullptr;
  BIGNUM *e = nullptr;
  EVP_PKEY_get_bn_param(fixture.key, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(fixture.key, OSSL_PKEY_PARAM_RSA_E, &e);
  fixture.publicKeyRecord.assign(record::kSize, 0);
  keys::WriteU32(fixture.publicKeyRecord.data(), static_cast<uint32_t>(bits));
  BN_bn2binpad(n, fixture.publicKeyRecord.data() + record::kModulus, record::kModulusSize);
  BN_bn2binpad(e, fixture.publicKeyRecord.data() + record::kExponent, record::kExponentSize);
  BN_free(n);
  BN_free(e);
  // A random value below the modulus: its top bit is set, the value's clear.
  fixture.signature.resize(static_cast<std::size_t>(bits / 8));
  RAND_bytes(fixture.signature.data(), static_cast<int>(fixture.signature.size()));
  fixture.signature[0] &= 0x7F;
  return fixture;
}

void VexaVerify(benchmark::State &state, int bits) {
  const VerifyFixture &fixture = Fixture(bits);
  uint8_t output[128];
  uint32_t outputLength = 0;
  for (auto _ : state) {
    const int32_t result =
        VEXA_Verify(nullptr, "", 0, fixture.publicKeyRecord.data(), fixture.signature.data(),
                    static_cast<uint32_t>(fixture.signature.size()), output, &outputLength);
    if (result != 0) state.SkipWithError("VEXA_Verify failed");
    benchmark::DoNotOptimize(output);
  }
}

void OpenSslVerifyRecover(benchmark::State &state, int bits) {
  const VerifyFixture &fixture = Fixture(bits);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(fixture.key, nullptr);
  if (ctx == nullptr || EVP_PKEY_verify_recover_init(ctx) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) <= 0) {
    state.SkipWithError("OpenSSL context setup failed");
    EVP_PKEY_CTX_free(ctx);
    return;
  }
  std::vector<uint8_t> output(fixture.signature.size());
  // Both sides must compute the same block before their speeds are compared.
  uint8_t vexaOutput[128];
  uint32_t vexaLength = 0;
  std::size_t length = output.size();
  if (EVP_PKEY_verify_recover(ctx, output.data(), &length, fixture.signature.data(),
                              fixture.signature.size()) <= 0 ||
      VEXA_Verify(nullptr, "", 0, fixture.publicKeyRecord.data(), fixture.signature.data(),
                  static_cast<uint32_t>(fixture.signature.size()), vexaOutput, &vexaLength) != 0 ||
      std::memcmp(output.data(), vexaOutput, 128) != 0) {
    state.SkipWithError("OpenSSL and VEXA_Verify disagree");
  }
  for (auto _ : state) {
    length = output.size();
    if (EVP_PKEY_verify_recover(ctx, output.data(), &length, fixture.signature.data(),
                                fixture.signature.size()) <= 0) {
      state.SkipWithError("EVP_PKEY_verify_recover failed");
    }
    benchmark::DoNotOptimize(output.data());
  }
  EVP_PKEY_CTX_free(ctx);
}

const bool registered = [] {
  for (int bits : {1024, 2048}) {
    RegisterComparison(
        "Verify" + std::to_string(bits), "openssl",
        [bits](benchmark::State &state) { VexaVerify(state, bits); },
        [bits](benchmark::State &state) { OpenSslVerifyRecover(state, bits); });
  }
  return true;
}();

}  // namespace

}  // namespace vexa::bench
