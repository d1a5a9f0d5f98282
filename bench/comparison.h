// Benchmarks that pit a vexa_tk operation against a reference on the same
// input, in the same run: "<name>/vexa" against "<name>/<reference>" (and
// against further references where they are added). After the run, main
// prints for every pair that ran the ratio of their times per call, on the
// process's CPU time and on the wall clock (the medians, when the run has
// repetitions).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexa::bench {

using BenchmarkBody = std::function<void(benchmark::State &)>;

// The clock that decides how many calls a benchmark makes; both clocks are
// recorded either way.
enum class Clock {
  kCpu,   // computation alone: 60 repetitions of 0.1 s, whatever the flags say
  kReal,  // token operations, which may wait for the disk
};

// A side timed in another process reports that process's wall clock as the
// benchmark's manual time and its CPU time per call, in microseconds, in
// this counter; the CPU ratios use it.
inline constexpr const char *kOtherProcessCpu = "other_process_cpu_us";

// Registers "<name>/vexa" and "<name>/<referenceLabel>".
void RegisterComparison(const std::string &name, const std::string &referenceLabel,
                        BenchmarkBody vexa, BenchmarkBody reference, Clock clock);
// Registers one more reference, "<name>/<referenceLabel>", of a comparison
// registered before on the wall clock, timed in another process (above).
void AddReference(const std::string &name, const std::string &referenceLabel,
                  BenchmarkBody reference);

// Seconds per call on both clocks; 0 until the benchmark ran.
struct CallTimes {
  double cpu = 0;
  double real = 0;
};

// Collects the time per call of each compared benchmark while printing the
// usual console report.
class ComparisonReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override;
  // One line per pair that ran: both CPU times per call and the ratios.
  void PrintRatios() const;

 private:
  // Per comparison, per side ("vexa" or a reference label).
  std::map<std::string, std::map<std::string, CallTimes>> times_;
};

}  // namespace vexa::bench
