// Rows of the result-code table, run against the scriptable test module:
// one PKCS#11 call is made to fail, and the export must return its code,
// clean up and trace exactly the expected timeline.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "timeline.h"
#include "trace_recorder.h"

namespace vexa::test {

struct FailureRow {
  std::string name;
  std::function<int32_t()> call;
  const char *function;  // the call made to fail, or null for none
  unsigned nth;          // its nth call from the start of the export
  CK_RV result;
  int32_t expected;
  std::vector<std::string> timeline;
  // Puts on the token what the export needs before the failing step.
  std::function<void(const VexaModuleControl &)> arrange = {};
};

inline void PrintTo(const FailureRow &row, std::ostream *out) { *out << row.name; }

// The trace lines of a failed call: its line, then the dump of its result.
inline std::vector<std::string> Failure(const char *function, CK_RV result) {
  return {std::string("trace:      ------>") + function, ResultDump(static_cast<uint32_t>(result))};
}

// Joins the pieces of a timeline.
inline std::vector<std::string> Steps(std::initializer_list<std::vector<std::string>> pieces) {
  std::vector<std::string> all;
  for (const auto &piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// Two results for every row, so that a code does not come from one
// particular module result.
inline constexpr CK_RV kRowResults[] = {CKR_DEVICE_ERROR, CKR_FUNCTION_FAILED};

class FailureRowTest : public TokenTest, public ::testing::WithParamInterface<FailureRow> {
 protected:
  void RunRow() {
    const FailureRow &row = GetParam();
    if (row.arrange) row.arrange(Control());
    ClearRecords();
    if (row.function != nullptr) Control().Script(row.function, row.nth, row.result, 0);

    EXPECT_EQ(row.call(), row.expected);

    EXPECT_THAT(Timeline(), ::testing::ElementsAreArray(row.timeline));
    ExpectCleanModule();
  }
};

inline std::string RowName(const ::testing::TestParamInfo<FailureRow> &info) {
  return info.param.name + "_" + std::to_string(info.index);
}

}  // namespace vexa::test
