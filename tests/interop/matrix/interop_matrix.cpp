// One column of the interoperability matrix in docs/interop.md: every
// export called once, in a fixed order, on a fresh token of the run's
// module, through the recording module (recording_module.cpp) that hands
// the calls on to it. Each line of the output is an export's name, a tab,
// and its cell: the result, followed by the module's refusals seen during
// the call ("C_GenerateKey CKR_MECHANISM_INVALID"), in order.
//
//   interop_matrix --module=NAME --journal=FILE --out=FILE [run arguments]
//
// The run arguments are the suite's (fresh_token.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fresh_token.h"
#include "matrix_steps.h"

namespace {

std::string Value(const char *argument, const char *prefix) {
  return std::strncmp(argument, prefix, std::strlen(prefix)) == 0
             ? std::string(argument + std::strlen(prefix))
             : std::string();
}

}  // namespace

int main(int argc, char **argv) {
  std::string journal;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string journalValue = Value(argv[i], "--journal=");
    const std::string outValue = Value(argv[i], "--out=");
    if (!journalValue.empty()) {
      journal = journalValue;
    } else if (!outValue.empty()) {
      out = outValue;
    } else if (!vexa::test::ChooseRun(argv[i])) {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  vexa::test::InteropModule module;
  if (!vexa::test::RunsModule(module) || journal.empty() || out.empty()) {
    std::fprintf(stderr, "usage: %s --module=NAME --journal=FILE --out=FILE [run arguments]\n",
                 argv[0]);
    return 2;
  }
  const vexa::test::FreshToken token(module);
  if (!token.Ready()) {
    std::fprintf(stderr, "%s\n", token.Problem().c_str());
    return 1;
  }
  setenv("VEXA_RECORDER_JOURNAL", journal.c_str(), 1);
  std::ofstream column(out);
  for (const vexa::test::MatrixCell &cell : vexa::test::RunMatrixSteps(journal)) {
    column << cell.exportName << '\t' << cell.text << '\n';
  }
  return column.good() ? 0 : 1;
}
