/*
 * Registers each comparison as two or more Google Benchmark entries named "<name>/<side>" and
 * remembers, per name, the reference labels and the clock in a process-wide map.
 * ComparisonReporter takes each finished run's median or single result and splits its name at the
 * last slash back into comparison and side. It keeps the seconds per call for each side.
 * PrintRatios reads those times and the map's labels to print vexa against each reference, so
 * registration must precede the run and the reporter must have seen the runs before PrintRatios is
 * called.
 */
#include "comparison.h"

#include <cstdio>

namespace vexa::bench {

namespace {

constexpr double kCpuPairMinTime = 0.1;  // seconds
constexpr int kCpuPairRepetitions = 60;

struct Pair {
  std::vector<std::string> referenceLabels;
  Clock clock = Clock::kCpu;
};

// Function-local static, so it is built on first use by whichever caller comes first.
std::map<std::string, Pair> &Pairs() {
  static std::map<std::string, Pair> pairs;
  return pairs;
}

// Adjusted times are in run.time_unit, and dividing by its multiplier gives seconds: 250 in
// microseconds over 1e6 gives 0.00025 s. A side timed in another process has its CPU time replaced
// by its counter, converted from microseconds.
CallTimes SecondsPerCall(const benchmark::BenchmarkReporter::Run &run) {
  const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
  CallTimes times = {run.GetAdjustedCPUTime() / unit, run.GetAdjustedRealTime() / unit};
  if (const auto other = run.counters.find(kOtherProcessCpu); other != run.counters.end()) {
    times.cpu = other->second.value * 1e-6;
  }
  return times;
}

// Whose clock times a side.
enum class Timer { kThisProcess, kOtherProcess };

void RegisterSide(const std::string &name, const std::string &side, BenchmarkBody body, Clock clock,
                  Timer timer = Timer::kThisProcess) {
  benchmark::internal::Benchmark *registered =
      benchmark::RegisterBenchmark((name + "/" + side).c_str(), std::move(body));
  registered->Unit(benchmark::kMicrosecond);
  // Manual time, the other process's wall clock, takes precedence over the clock the pair was
  // registered with.
  if (timer == Timer::kOtherProcess) {
    registered->UseManualTime();
  } else if (clock == Clock::kReal) {
    registered->UseRealTime();
  } else {
    // Many short repetitions, which the random order spreads over the
    // whole run, so that both sides meet the same load of the machine.
    registered->MinTime(kCpuPairMinTime)->Repetitions(kCpuPairRepetitions);
  }
}

}  // namespace

void RegisterComparison(const std::string &name, const std::string &referenceLabel,
                        BenchmarkBody vexa, BenchmarkBody reference, Clock clock) {
  // Registering the same name again replaces the earlier labels and clock.
  Pairs()[name] = {{referenceLabel}, clock};
  RegisterSide(name, "vexa", std::move(vexa), clock);
  RegisterSide(name, referenceLabel, std::move(reference), clock);
}

void AddReference(const std::string &name, const std::string &referenceLabel,
                  BenchmarkBody reference) {
  // at throws std::out_of_range when no comparison of that name was registered first.
  Pair &pair = Pairs().at(name);
  pair.referenceLabels.push_back(referenceLabel);
  RegisterSide(name, referenceLabel, std::move(reference), pair.clock, Timer::kOtherProcess);
}

void ComparisonReporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &run : runs) {
    if (run.error_occurred) continue;
    // The median of the repetitions where there are any, else the one run.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!median && !single) continue;
    const std::string name = run.run_name.function_name;
    // The last slash is used, so "sign/vexa" gives comparison "sign" and side "vexa". Entries
    // whose prefix was never registered are left to the console report alone.
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    const auto found = Pairs().find(name.substr(0, slash));
    if (found == Pairs().end()) continue;
    times_[found->first][name.substr(slash + 1)] = SecondsPerCall(run);
  }
  ConsoleReporter::ReportRuns(runs);
}

void ComparisonReporter::PrintRatios() const {
  for (const auto &[name, sides] : times_) {
    const auto vexa = sides.find("vexa");
    // A zero CPU time on either side skips the line, since the ratio would divide by it. For
    // example, 0.00012 s against 0.0001 s prints 120.00 us, 100.00 us and a CPU ratio of 1.200.
    if (vexa == sides.end() || vexa->second.cpu <= 0) continue;
    for (const std::string &reference : Pairs().at(name).referenceLabels) {
      const auto other = sides.find(reference);
      if (other == sides.end() || other->second.cpu <= 0) continue;
      std::printf(
          "%-22s vexa %10.2f us  %-8s %10.2f us (CPU)  time ratio vexa/%s: CPU %.3f, wall "
          "%.3f\n",
          name.c_str(), vexa->second.cpu * 1e6, reference.c_str(), other->second.cpu * 1e6,
          reference.c_str(), vexa->second.cpu / other->second.cpu,
          vexa->second.real / other->second.real);
    }
  }
}

}  // namespace vexa::bench
