// The fixed run of the interoperability matrix: every export once, on the
// token the run's module holds, each result with the module's refusals
// noted in the journal during the call.
#pragma once

#include <string>
#include <vector>

namespace vexa::test {

struct MatrixCell {
  const char *exportName;
  // The result, then " (" and the journal's lines joined by ", " and ")"
  // when the module refused a call.
  std::string text;
};

// Runs the steps, emptying `journal` before each; one cell per export, in
// the order of the exports' ordinals.
std::vector<MatrixCell> RunMatrixSteps(const std::string &journal);

}  // namespace vexa::test
