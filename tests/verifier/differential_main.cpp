// The differential program: random cases of the verifier's arithmetic
// against OpenSSL's BIGNUM, at volume, in an optimised build. Built twice,
// against the library (64-bit limbs where the compiler has them) and
// against the portable build of the verifier (32-bit digits).
//
//   vexa_verifier_differential [--cases N] [--seed S] [--case K]
//
// Prints the seed, the cases per operation and a closing line
// "differential (<limbs>): N passed, F failed"; exits 1 on any mismatch.
// Case K of a run depends only on the seed and K: --seed S --case K runs it
// again alone.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "differential_cases.h"
#include "differential_random.h"
#include "verifier/digit.h"

namespace {

using vexa::test::differential::CaseRunner;
using vexa::test::differential::kOperations;
using vexa::test::differential::Operation;
using vexa::test::differential::OperationName;
using vexa::test::differential::Random;

#if defined(VEXA_WIDE_LIMBS)
constexpr const char *kLimbs = "64-bit limbs";
#else
constexpr const char *kLimbs = "32-bit digits";
#endif
constexpr uint64_t kMismatchesShown = 20;

struct Options {
  uint64_t cases = 1000000;
  uint64_t seed = 0;
  bool seeded = false;
  uint64_t first = 0;
};

bool ParseOptions(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--cases") == 0 && hasValue) {
      options->cases = std::strtoull(argv[++i], nullptr, 0);
    } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
      options->seed = std::strtoull(argv[++i], nullptr, 0);
      options->seeded = true;
    } else if (std::strcmp(argv[i], "--case") == 0 && hasValue) {
      options->first = std::strtoull(argv[++i], nullptr, 0);
      options->cases = 1;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--cases N] [--seed S] [--case K]\n", argv[0]);
    return 2;
  }
  if (!options.seeded) {
    std::random_device device;
    options.seed = static_cast<uint64_t>(device()) << 32 | device();
  }
  std::printf("differential (%s): seed 0x%016" PRIx64 ", %" PRIu64 " cases from case %" PRIu64 "\n",
              kLimbs, options.seed, options.cases, options.first);

  const auto start = std::chrono::steady_clock::now();
  CaseRunner runner;
  uint64_t perOperation[kOperations] = {};
  double secondsPerOperation[kOperations] = {};
  uint64_t failed = 0;
  std::string failure;
  for (uint64_t index = options.first; index < options.first + options.cases; ++index) {
    Random random = Random::ForCase(options.seed, index);
    const auto caseStart = std::chrono::steady_clock::now();
    const Operation operation = runner.Run(random, &failure);
    ++perOperation[static_cast<int>(operation)];
    secondsPerOperation[static_cast<int>(operation)] +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - caseStart).count();
    if (failure.empty()) continue;
    if (++failed <= kMismatchesShown) {
      std::printf("mismatch in case %" PRIu64 " (%s --seed 0x%016" PRIx64 " --case %" PRIu64
                  "): %s: %s\n",
                  index, argv[0], options.seed, index, OperationName(operation), failure.c_str());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (int i = 0; i < kOperations; ++i) {
    std::printf("  %-24s %12" PRIu64 " cases %8.1f s\n", OperationName(static_cast<Operation>(i)),
                perOperation[i], secondsPerOperation[i]);
  }
  std::printf("differential (%s): %" PRIu64 " passed, %" PRIu64 " failed in %.1f s\n", kLimbs,
              options.cases - failed, failed, seconds);
  return failed == 0 ? 0 : 1;
}
