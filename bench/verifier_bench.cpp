// The verifier against OpenSSL: VEXA_Verify with a caller's record, called
// in the program and through the shared library, against OpenSSL's raw
// public operation on the same key and value, at 1024 and 2048 bits, by CPU
// time; and VEXA_Verify with the token's key against reading
// the key through the function list and applying it with OpenSSL, by wall
// time like the other token operations.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/rsa.h>

#include "comparison.h"
#include "token_pairs.h"
#include "verify_calls.h"

namespace vexa::bench {

namespace {

using VerifyCall = bool (*)(const VerifyInput &, uint8_t *);

void VexaVerify(benchmark::State &state, int bits, VerifyCall call) {
  const VerifyInput &input = InputFor(bits);
  uint8_t output[128];
  for (auto _ : state) {
    if (!call(input, output)) state.SkipWithError("VEXA_Verify failed");
    benchmark::DoNotOptimize(output);
  }
}

// OpenSSL's context is made once, outside the timed loop: its speed is
// compared at its best.
void OpenSslVerifyRecover(benchmark::State &state, int bits) {
  const VerifyInput &input = InputFor(bits);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(input.key, nullptr);
  if (ctx == nullptr || EVP_PKEY_verify_recover_init(ctx) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) <= 0) {
    state.SkipWithError("OpenSSL context setup failed");
    EVP_PKEY_CTX_free(ctx);
    return;
  }
  std::vector<uint8_t> output(input.signature.size());
  // Both sides must compute the same block before their speeds are compared,
  // through the core built in and through the shared library.
  uint8_t vexaOutput[128];
  uint8_t sharedOutput[128];
  if (!RecoverWith(input.key, input.signature, output.data()) ||
      !VexaVerifyWithRecord(input, vexaOutput) || !SharedVerifyWithRecord(input, sharedOutput) ||
      std::memcmp(output.data(), vexaOutput, sizeof vexaOutput) != 0 ||
      std::memcmp(output.data(), sharedOutput, sizeof sharedOutput) != 0) {
    state.SkipWithError("OpenSSL and VEXA_Verify disagree");
  }
  for (auto _ : state) {
    std::size_t length = output.size();
    if (EVP_PKEY_verify_recover(ctx, output.data(), &length, input.signature.data(),
                                input.signature.size()) <= 0) {
      state.SkipWithError("EVP_PKEY_verify_recover failed");
    }
    benchmark::DoNotOptimize(output.data());
  }
  EVP_PKEY_CTX_free(ctx);
}

const bool registered = [] {
  // "Verify<bits>" calls the core built into this program; "VerifyShared<bits>"
  // calls the shared library's export, as an application does. Each has its
  // own OpenSSL side, all in the same random order.
  for (int bits : {1024, 2048}) {
    RegisterComparison(
        "Verify" + std::to_string(bits), "openssl",
        [bits](benchmark::State &state) { VexaVerify(state, bits, VexaVerifyWithRecord); },
        [bits](benchmark::State &state) { OpenSslVerifyRecover(state, bits); }, Clock::kCpu);
    RegisterComparison(
        "VerifyShared" + std::to_string(bits), "openssl",
        [bits](benchmark::State &state) { VexaVerify(state, bits, SharedVerifyWithRecord); },
        [bits](benchmark::State &state) { OpenSslVerifyRecover(state, bits); }, Clock::kCpu);
  }
  static uint8_t vexaOutput[128];
  static uint8_t openSslOutput[128];
  RegisterTokenPair({"VerifyTokenKey1024", [] { return VexaVerifyWithTokenKey(vexaOutput); },
                     // The check's call also compares the two blocks.
                     [] {
                       return OpenSslVerifyWithTokenKey(openSslOutput) &&
                              std::memcmp(vexaOutput, openSslOutput, sizeof vexaOutput) == 0;
                     }},
                    "openssl");
  return true;
}();

}  // namespace

}  // namespace vexa::bench
