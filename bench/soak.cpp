// A soak run: 100,000 token operations through the library on the soft
// token, in a fixed mix, with the process's resident size read as it goes.
// After a warm-up of 10,000 operations it must stay flat (within 256 KiB):
// nothing that the library or the module keeps per call may grow with the
// number of calls. Reported as counters of the benchmark "Soak" (resident
// sizes in KiB); the report compares the growth with the limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

#include "memory.h"
#include "soft_token.h"
#include "token_pairs.h"

namespace vexa::bench {

namespace {

constexpr int kOperations = 100000;
constexpr int kWarmUp = 10000;
constexpr int kSampleEvery = 1000;
constexpr double kKiB = 1024;

// One round of the mix, by name of the token operations: mostly the cheap
// calls an application makes often, and in every round a signature and a
// public-key read (a login each) and a write of the container record.
constexpr std::array<const char *, 20> kRound = {
    "Sign20",
    "ReadData956",
    "GenerateRandomBytes32",
    "Encrypt64",
    "ReadData956",
    "WriteData956",
    "GenerateRandomBytes32",
    "Encrypt64",
    "ReadData956",
    "GenerateRandomBytes32",
    "GetPublicKey",
    "Encrypt64",
    "ReadData956",
    "GenerateRandomBytes32",
    "Encrypt64",
    "ReadData956",
    "Encrypt64",
    "GenerateRandomBytes32",
    "ReadData956",
    "GenerateRandomBytes32",
};

const TokenPair *Find(const char *name) {
  for (const TokenPair &operation : TokenOperations()) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

void Soak(benchmark::State &state) {
  if (!SoftToken::Get().Ready()) {
    state.SkipWithError(SoftToken::Get().Error().c_str());
    return;
  }
  std::array<const TokenPair *, kRound.size()> round{};
  for (std::size_t i = 0; i < kRound.size(); ++i) {
    round[i] = Find(kRound[i]);
    if (round[i] == nullptr) {
      state.SkipWithError("an operation of the mix is missing");
      return;
    }
  }
  long warm = 0;
  long peak = 0;
  long end = 0;
  for (auto _ : state) {
    for (int i = 0; i < kOperations; ++i) {
      if (i == kWarmUp) peak = warm = Resident();
      if (i > kWarmUp && i % kSampleEvery == 0) peak = std::max(peak, Resident());
      if (!round[static_cast<std::size_t>(i) % round.size()]->vexa()) {
        state.SkipWithError("an operation failed");
        return;
      }
    }
    end = Resident();
  }
  state.counters["operations"] = kOperations;
  state.counters["warm_up"] = kWarmUp;
  state.counters["resident_after_warm_up_kib"] = static_cast<double>(warm) / kKiB;
  state.counters["resident_growth_kib"] = static_cast<double>(end - warm) / kKiB;
  state.counters["resident_peak_growth_kib"] =
      static_cast<double>(std::max(peak, end) - warm) / kKiB;
}

// One run, whatever repetitions the command line asks for the others.
BENCHMARK(Soak)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

}  // namespace vexa::bench
