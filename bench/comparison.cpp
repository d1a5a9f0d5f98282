#include "comparison.h"

#include <cstdio>
#include <map>

namespace vexa::bench {

namespace {

struct Pair {
  std::string referenceLabel;
  double vexaTime = 0;  // CPU time per iteration; 0 until it ran
  double referenceTime = 0;
};

std::map<std::string, Pair> &Pairs() {
  static std::map<std::string, Pair> pairs;
  return pairs;
}

}  // namespace

void RegisterComparison(const std::string &name, const std::string &referenceLabel,
                        BenchmarkBody vexa, BenchmarkBody reference) {
  Pairs()[name].referenceLabel = referenceLabel;
  benchmark::RegisterBenchmark((name + "/vexa").c_str(), std::move(vexa));
  benchmark::RegisterBenchmark((name + "/" + referenceLabel).c_str(), std::move(reference));
}

void ComparisonReporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &run : runs) {
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    const std::string name = run.benchmark_name();
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    const auto found = Pairs().find(name.substr(0, slash));
    if (found == Pairs().end()) continue;
    const std::string side = name.substr(slash + 1);
    const double perIteration = run.GetAdjustedCPUTime();
    if (side == "vexa") found->second.vexaTime = perIteration;
    if (side == found->second.referenceLabel) found->second.referenceTime = perIteration;
  }
  ConsoleReporter::ReportRuns(runs);
}

void ComparisonReporter::PrintRatios() const {
  for (const auto &[name, pair] : Pairs()) {
    if (pair.vexaTime <= 0 || pair.referenceTime <= 0) continue;
    std::printf("%s: vexa throughput = %.2f x %s\n", name.c_str(),
                pair.referenceTime / pair.vexaTime, pair.referenceLabel.c_str());
  }
}

}  // namespace vexa::bench
