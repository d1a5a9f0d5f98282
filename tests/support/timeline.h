// One sequence of what happened during an export: the module's calls (by
// function name) and the trace events, in the order they occurred.
//
//   TokenTest fixture: Timeline() gives for example
//     {"trace:======>VEXA_Sign starting", "trace:k01", ..., "C_OpenSession",
//      "C_Login", "C_CloseSession", "trace:      ------>C_Login", "dump:a0000000"}
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_under_test.h"
#include "trace_recorder.h"

namespace vexa::test {

// Merges journal entries (reduced to their function names) with trace
// events; trace lines carry the prefix "trace:", dumps their "dump:" text.
std::vector<std::string> MergeTimeline(const std::vector<std::string> &journal,
                                       const std::vector<TraceEvent> &events);

// A test against the scriptable test module: the module is reset, the
// library bound to it with VEXA_Initialize, and journal and trace start
// empty. The binding is released at the end.
class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Binds the library (VEXA_Initialize) and clears journal and trace.
  void Bind();

  ModuleUnderTest &Module() { return *module_; }
  const VexaModuleControl &Control() { return module_->Control(); }
  TraceRecorder &Trace() { return *trace_; }
  std::vector<std::string> Timeline() const;
  // The journal without its entries' arguments: function names only.
  std::vector<std::string> CallNames() const { return module_->CallNames(); }

  // Clears the journal and the recorded trace.
  void ClearRecords();

  // After an export: no session is left open, nobody is logged in and no
  // session object is left on the token.
  void ExpectCleanModule();

 private:
  std::unique_ptr<ModuleUnderTest> module_;
  std::unique_ptr<TraceRecorder> trace_;
};

}  // namespace vexa::test
