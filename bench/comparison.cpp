#include "comparison.h"

#include <cstdio>

namespace vexa::bench {

namespace {

constexpr double kCpuPairMinTime = 0.1;  // seconds
constexpr int kCpuPairRepetitions = 60;

struct Pair {
  std::string referenceLabel;
  Clock clock = Clock::kCpu;
};

std::map<std::string, Pair> &Pairs() {
  static std::map<std::string, Pair> pairs;
  return pairs;
}

CallTimes SecondsPerCall(const benchmark::BenchmarkReporter::Run &run) {
  const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
  return {run.GetAdjustedCPUTime() / unit, run.GetAdjustedRealTime() / unit};
}

}  // namespace

void RegisterComparison(const std::string &name, const std::string &referenceLabel,
                        BenchmarkBody vexa, BenchmarkBody reference, Clock clock) {
  Pairs()[name] = {referenceLabel, clock};
  for (auto [side, body] : {std::pair{std::string("vexa"), std::move(vexa)},
                            std::pair{referenceLabel, std::move(reference)}}) {
    benchmark::internal::Benchmark *registered =
        benchmark::RegisterBenchmark((name + "/" + side).c_str(), std::move(body));
    registered->Unit(benchmark::kMicrosecond);
    if (clock == Clock::kReal) {
      registered->UseRealTime();
    } else {
      // Many short repetitions, which the random order spreads over the
      // whole run, so that both sides meet the same load of the machine.
      registered->MinTime(kCpuPairMinTime)->Repetitions(kCpuPairRepetitions);
    }
  }
}

void ComparisonReporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &run : runs) {
    if (run.error_occurred) continue;
    // The median of the repetitions where there are any, else the one run.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!median && !single) continue;
    const std::string name = run.run_name.function_name;
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    const auto found = Pairs().find(name.substr(0, slash));
    if (found == Pairs().end()) continue;
    PairTimes &times = times_[found->first];
    const std::string side = name.substr(slash + 1);
    if (side == "vexa") times.vexa = SecondsPerCall(run);
    if (side == found->second.referenceLabel) times.reference = SecondsPerCall(run);
  }
  ConsoleReporter::ReportRuns(runs);
}

void ComparisonReporter::PrintRatios() const {
  for (const auto &[name, times] : times_) {
    if (times.vexa.cpu <= 0 || times.reference.cpu <= 0) continue;
    const char *reference = Pairs().at(name).referenceLabel.c_str();
    std::printf(
        "%-22s vexa %10.2f us  %-7s %10.2f us (CPU)  time ratio vexa/%s: CPU %.3f, wall %.3f\n",
        name.c_str(), times.vexa.cpu * 1e6, reference, times.reference.cpu * 1e6, reference,
        times.vexa.cpu / times.reference.cpu, times.vexa.real / times.reference.real);
  }
}

}  // namespace vexa::bench
