// Benchmarks that pit a vexa_tk operation against a reference
// implementation on the same input, in the same run. After the run, main
// prints for every pair that ran how the library's throughput compares.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexa::bench {

using BenchmarkBody = std::function<void(benchmark::State &)>;

// Registers "<name>/vexa" and "<name>/<referenceLabel>".
void RegisterComparison(const std::string &name, const std::string &referenceLabel,
                        BenchmarkBody vexa, BenchmarkBody reference);

// Collects the time per iteration of each compared benchmark while printing
// the usual console report.
class ComparisonReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override;
  // One line per pair that ran: "<name>: vexa throughput = R × <label>".
  void PrintRatios() const;
};

}  // namespace vexa::bench
