/*
 * Registers each token pair as a benchmark comparison, and can add a run that goes to the SoftHSM2
 * server. Before either side of a pair is timed, CheckedOnce runs CompareCalls once on the soft
 * token. That call records both sides' module journals, blanks out the handles and compares them
 * line by line. The result, error or empty, is cached by pair name, so every later run of that
 * pair skips with the same message or goes straight to timing.
 */
#include "token_pairs.h"

#include <map>
#include <memory>
#include <regex>

#include <benchmark/benchmark.h>

#include "comparison.h"
#include "soft_token.h"
#include "softhsm2.h"

namespace vexa::bench {

namespace {

// Session and object handles grow from call to call; everything else of a
// journal line (functions, flags, templates, lengths, results) must match.
std::string WithoutHandles(const std::string &line) {
  // "session=17 handle=4" becomes "session=# handle=#"; \b keeps a key such as "subsession=" from
  // matching.
  static const std::regex handle(R"(\b(session|object|key|handle)=[0-9]+)");
  static const std::regex handles(R"(handles=\[[0-9, ]*\])");
  // "handles=[3, 4]" becomes "handles=[#]", whatever the number of handles.
  return std::regex_replace(std::regex_replace(line, handle, "$1=#"), handles, "handles=[#]");
}

std::vector<std::string> JournalOf(const std::function<bool()> &call, bool *succeeded) {
  const SoftToken &token = SoftToken::Get();
  // Switching on also clears the journal, so it holds only this call's lines; it is switched off
  // after, so timed runs build none.
  token.SwitchJournal(true);
  *succeeded = call();
  std::vector<std::string> lines = token.Journal();
  token.SwitchJournal(false);
  for (std::string &line : lines) line = WithoutHandles(line);
  return lines;
}

// The outcome of the check, made once per pair.
const std::string &CheckedOnce(const TokenPair &pair) {
  // A static map keyed by pair name, so the check and the soft token's readiness test happen once
  // per pair for the whole run.
  static std::map<std::string, std::string> outcomes;
  const auto found = outcomes.find(pair.name);
  if (found != outcomes.end()) return found->second;
  std::string outcome;
  if (!SoftToken::Get().Ready()) {
    outcome = SoftToken::Get().Error();
  } else {
    // Runs each side once on the live token before timing, so WriteData956, for one, writes its
    // record here too.
    outcome = CompareCalls(pair.vexa, pair.reference);
  }
  return outcomes[pair.name] = outcome;
}

void Timed(benchmark::State &state, const std::function<bool()> &call) {
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}

void RunSide(benchmark::State &state, const TokenPair &pair, const std::function<bool()> &call) {
  const std::string &problem = CheckedOnce(pair);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  Timed(state, call);
}

// The calls are made by the SoftHSM2 server; the times are the server's.
void RunSoftHsm2(benchmark::State &state, const std::string &name) {
  // The whole batch is one request of max_iterations calls.
  const SoftHsm2::Batch batch = SoftHsm2::Get().Run(name, state.max_iterations);
  if (!batch.error.empty()) {
    state.SkipWithError(batch.error.c_str());
    return;
  }
  const double calls = static_cast<double>(state.max_iterations);
  // The server's wall time is spread evenly over the iterations: 0.5 s over 1000 calls reports
  // 0.0005 s each.
  for (auto _ : state) state.SetIterationTime(batch.wall / calls);
  // CPU per call in microseconds: 0.4 s over 1000 calls gives 400.
  state.counters[kOtherProcessCpu] = batch.cpu / calls * 1e6;
}

}  // namespace

std::string CompareCalls(const std::function<bool()> &vexa,
                         const std::function<bool()> &reference) {
  bool vexaSucceeded = false;
  bool referenceSucceeded = false;
  // Both sides run before either result is checked. A failure of the library's side is reported
  // ahead of the reference's.
  const std::vector<std::string> vexaCalls = JournalOf(vexa, &vexaSucceeded);
  const std::vector<std::string> referenceCalls = JournalOf(reference, &referenceSucceeded);
  if (!vexaSucceeded) return "the library's call failed";
  if (!referenceSucceeded) return "the reference's call failed";
  // Runs to the longer journal; a line one side lacks shows as "(no call)", so an extra call
  // counts as a difference.
  for (std::size_t i = 0; i < vexaCalls.size() || i < referenceCalls.size(); ++i) {
    const std::string mine = i < vexaCalls.size() ? vexaCalls[i] : "(no call)";
    const std::string theirs = i < referenceCalls.size() ? referenceCalls[i] : "(no call)";
    if (mine != theirs) return "calls differ: library " + mine + " | reference " + theirs;
  }
  return {};
}

void RegisterTokenPair(const TokenPair &pair, const std::string &referenceLabel) {
  // One heap copy shared by all the lambdas, so the registered runs do not depend on the caller's
  // `pair` staying alive.
  auto shared = std::make_shared<TokenPair>(pair);
  RegisterComparison(
      pair.name, referenceLabel,
      [shared](benchmark::State &state) { RunSide(state, *shared, shared->vexa); },
      [shared](benchmark::State &state) { RunSide(state, *shared, shared->reference); },
      Clock::kReal);
  if (shared->onSoftHsm2) {
    AddReference(pair.name, "softhsm2",
                 [shared](benchmark::State &state) { RunSoftHsm2(state, shared->name); });
  }
}

}  // namespace vexa::bench
