// What the library costs in memory, measured before the timed benchmarks and
// reported as context lines of the run (and in its JSON output):
// - heap blocks per VEXA_Verify call, counted by the program's own malloc;
// - the peak stack of VEXA_Verify, from a thread whose stack was painted
//   with a pattern before the call;
// - the resident size that loading the library and binding it to the soft
//   token add to a fresh process (this program started again in probe mode).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexa::bench {

inline constexpr const char *kResidentProbeFlag = "--resident-probe";

// "memory.<what>" and its value, in the order measured.
std::vector<std::pair<std::string, std::string>> MeasureMemory(const char *program);

// The probe's side: prints the resident sizes and returns the exit code.
int RunResidentProbe();

// Resident bytes of this process, from /proc/self/statm (0 when unknown).
long Resident();

}  // namespace vexa::bench
