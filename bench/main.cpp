// Runs the registered benchmarks, then prints the time ratio of each
// comparison that ran. Before them it measures the library's memory use
// (heap blocks and peak stack of VEXA_Verify, resident size of the library)
// and records it, with the build's facts, as context of the run.
//
// vexa_bench --resident-probe is the fresh process the resident size is
// measured in, vexa_bench --softhsm2-server the process that drives SoftHSM2
// (softhsm2.h); vexa_bench --no-memory runs the benchmarks alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <openssl/crypto.h>

#include "comparison.h"
#include "memory.h"
#include "softhsm2.h"

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], vexa::bench::kResidentProbeFlag) == 0) {
    return vexa::bench::RunResidentProbe();
  }
  if (argc == 2 && std::strcmp(argv[1], vexa::bench::kSoftHsm2ServerFlag) == 0) {
    return vexa::bench::RunSoftHsm2Server();
  }
  // --no-memory: the benchmarks alone (for profiling them).
  bool measureMemory = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-memory") != 0) continue;
    measureMemory = false;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("compiler", __VERSION__);
  benchmark::AddCustomContext("openssl", OpenSSL_version(OPENSSL_VERSION));
  if (measureMemory) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const auto &[key, value] : vexa::bench::MeasureMemory(program.c_str())) {
      benchmark::AddCustomContext(key, value);
    }
  }
  vexa::bench::ComparisonReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
