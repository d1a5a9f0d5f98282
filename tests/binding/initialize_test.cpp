// VEXA_Initialize and VEXA_Finalize against the scriptable test module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binding/token_binding.h"
#include "module_under_test.h"
#include "timeline.h"
#include "trace_recorder.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Trace lines carry the "trace:" prefix here because that is how they appear in the merged
// timeline, beside bare module call names.
constexpr const char *kStarting = "trace:======>VEXA_Initialize starting";
constexpr const char *kSucceed = "trace:======>VEXA_Initialize succeed";

// The module is loaded and reset, the library is not bound.
class InitializeTest : public ::testing::Test {
 protected:
  // Each test gets a fresh module, reset before use. The recorder is given a way to read the
  // module's journal size, which ties its events to the journal that Timeline merges them with.
  void SetUp() override {
    module_ = std::make_unique<ModuleUnderTest>();
    module_->Control().Reset();
    trace_ = std::make_unique<TraceRecorder>([this] { return Control().JournalSize(); });
  }
  void TearDown() override {
    // Finalize runs while the module still exists, so the binding is released before the module
    // and recorder are destroyed.
    VEXA_Finalize();
    trace_.reset();
    module_.reset();
  }

  const VexaModuleControl &Control() { return module_->Control(); }
  std::vector<std::string> Timeline() const {
    return MergeTimeline(module_->Journal(), trace_->Events());
  }

  std::unique_ptr<ModuleUnderTest> module_;
  std::unique_ptr<TraceRecorder> trace_;
};

TEST_F(InitializeTest, BindsTheFirstSlotAndHandsOutTheFunctionList) {
  // Two slots with a token make the second slot-list query announce 2, which matches the count the
  // first query returned.
  Control().SetSlotsWithToken(2);
  VEXA_HANDLE handle = nullptr;

  ASSERT_EQ(VEXA_Initialize(&handle), 0);

  EXPECT_EQ(handle, &module_->Functions());
  EXPECT_THAT(Timeline(),
              ElementsAre(kStarting, "C_Initialize", "C_GetSlotList", "C_GetSlotList", kSucceed));
  EXPECT_THAT(module_->Calls("C_Initialize"), ElementsAre("C_Initialize(args=null) = CKR_OK"));
  // The first query announces a capacity of 6, the second the count the first returned.
  EXPECT_THAT(module_->Calls("C_GetSlotList"),
              ElementsAre("C_GetSlotList(present=true, list=buf, count=6) = CKR_OK -> count=2",
                          "C_GetSlotList(present=true, list=buf, count=2) = CKR_OK -> count=2"));
}

TEST_F(InitializeTest, AcceptsAnAlreadyInitialisedModule) {
  // The first C_Initialize answers "already initialized", which Initialize still treats as
  // success.
  Control().Script("C_Initialize", 1, CKR_CRYPTOKI_ALREADY_INITIALIZED, 1);
  VEXA_HANDLE handle = nullptr;

  EXPECT_EQ(VEXA_Initialize(&handle), 0);
  EXPECT_NE(handle, nullptr);
}

TEST_F(InitializeTest, SecondInitializeWhileBoundSucceedsAndWritesTheHandleAgain) {
  VEXA_HANDLE first = nullptr;
  ASSERT_EQ(VEXA_Initialize(&first), 0);
  VEXA_HANDLE second = nullptr;

  // The second call reaches the module again, and the module now answers "already initialized".
  EXPECT_EQ(VEXA_Initialize(&second), 0);

  EXPECT_EQ(second, first);
  EXPECT_THAT(module_->Calls("C_Initialize"),
              ElementsAre("C_Initialize(args=null) = CKR_OK",
                          "C_Initialize(args=null) = CKR_CRYPTOKI_ALREADY_INITIALIZED"));
  // One Finalize afterwards finalises the module once.
  EXPECT_EQ(VEXA_Finalize(), 0);
  EXPECT_EQ(module_->Calls("C_Finalize").size(), 1u);
}

// One row of the failure table: what the module is made to do, and what
// VEXA_Initialize must return and trace.
struct FailureRow {
  const char *name;
  const char *function;  // scripted call, or null when the slot count decides
  // Which call of that function fails, counting from 1: for example, 2 on C_GetSlotList scripts
  // the second query.
  unsigned nth;
  CK_RV result;
  // How many slots hold a token; rows without a scripted call rely on this count alone.
  unsigned slotsWithToken;
  int32_t expected;
  // The expected merged sequence of module calls and trace lines, ending with the dump of the
  // failing result.
  std::vector<std::string> timeline;
};

class InitializeFailureTest : public InitializeTest,
                              public ::testing::WithParamInterface<FailureRow> {};

TEST_P(InitializeFailureTest, ReturnsTheStepCodeTracesItAndLeavesTheHandle) {
  const FailureRow &row = GetParam();
  Control().SetSlotsWithToken(row.slotsWithToken);
  if (row.function != nullptr) Control().Script(row.function, row.nth, row.result, 0);
  // A non-null sentinel handle lets the test detect any write to it, including a null one.
  int sentinel = 0;
  VEXA_HANDLE handle = &sentinel;

  EXPECT_EQ(VEXA_Initialize(&handle), row.expected);

  EXPECT_EQ(handle, &sentinel) << "a failed Initialize must not write the handle";
  EXPECT_THAT(Timeline(), ElementsAreArray(row.timeline));
}

// Rows print by name in test listings.
void PrintTo(const FailureRow &row, std::ostream *out) { *out << row.name; }

// Dumps are taken from the uint32_t form of the result and follow the trace line of the failing
// step in the timeline.
std::string Dump(CK_RV rv) { return ResultDump(static_cast<uint32_t>(rv)); }

std::vector<FailureRow> FailureRows() {
  std::vector<FailureRow> rows;
  // Each error gives three rows: a failing C_Initialize returns −2, a failing first slot query
  // returns −3, and a failing second query returns −4 and traces " 2". Two errors give six rows;
  // the two slot-count rows bring the total to eight.
  for (CK_RV rv : {CKR_GENERAL_ERROR, CKR_DEVICE_ERROR}) {
    rows.push_back({"C_Initialize",
                    "C_Initialize",
                    1,
                    rv,
                    1,
                    -2,
                    {kStarting, "C_Initialize", "trace:      ------>C_Initialize", Dump(rv)}});
    rows.push_back({"first_C_GetSlotList",
                    "C_GetSlotList",
                    1,
                    rv,
                    1,
                    -3,
                    {kStarting, "C_Initialize", "C_GetSlotList", "trace:      ------>C_GetSlotList",
                     Dump(rv)}});
    rows.push_back({"second_C_GetSlotList",
                    "C_GetSlotList",
                    2,
                    rv,
                    1,
                    -4,
                    {kStarting, "C_Initialize", "C_GetSlotList", "C_GetSlotList",
                     "trace:      ------>C_GetSlotList 2", Dump(rv)}});
  }
  // No slot holds a token: the first query succeeds with a count of 0.
  rows.push_back({"no_token",
                  nullptr,
                  0,
                  CKR_OK,
                  0,
                  -3,
                  {kStarting, "C_Initialize", "C_GetSlotList", "trace:      ------>C_GetSlotList",
                   Dump(CKR_OK)}});
  // Seven slots with a token do not fit the announced capacity of 6.
  rows.push_back({"seven_tokens",
                  nullptr,
                  0,
                  CKR_OK,
                  7,
                  -3,
                  {kStarting, "C_Initialize", "C_GetSlotList", "trace:      ------>C_GetSlotList",
                   Dump(CKR_BUFFER_TOO_SMALL)}});
  // A count of 0 is still CKR_OK from the module, but Initialize fails with −3 and dumps CKR_OK.
  return rows;
}

std::string RowName(const ::testing::TestParamInfo<FailureRow> &row) {
  // Names repeat once per error, so the index makes them unique: the C_Initialize rows become
  // "C_Initialize_0" and "C_Initialize_3".
  return std::string(row.param.name) + "_" + std::to_string(row.index);
}

INSTANTIATE_TEST_SUITE_P(Rows, InitializeFailureTest, ::testing::ValuesIn(FailureRows()), RowName);

TEST_F(InitializeTest, FailureAfterTheFunctionListLeavesItBound) {
  Control().Script("C_GetSlotList", 1, CKR_DEVICE_ERROR, 0);
  VEXA_HANDLE handle = nullptr;
  ASSERT_EQ(VEXA_Initialize(&handle), -3);

  // The function list was obtained before the slot query failed, so it stays in the binding.
  EXPECT_EQ(binding::Binding().functions, &module_->Functions());
}

TEST_F(InitializeTest, FinalizeReturnsZeroWhateverTheModuleSays) {
  VEXA_HANDLE handle = nullptr;
  ASSERT_EQ(VEXA_Initialize(&handle), 0);
  Control().Script("C_Finalize", 1, CKR_GENERAL_ERROR, 0);
  // The journal is cleared so that CallNames holds only what Finalize itself calls.
  Control().JournalClear();
  const size_t tracedBefore = trace_->Events().size();

  EXPECT_EQ(VEXA_Finalize(), 0);
  EXPECT_THAT(module_->CallNames(), ElementsAre("C_Finalize"));
  EXPECT_EQ(binding::Binding().functions, nullptr);
  EXPECT_EQ(trace_->Events().size(), tracedBefore) << "Finalize traces nothing";
}

TEST_F(InitializeTest, FinalizeWhileUnboundCallsNothing) {
  // The first Finalize runs before any binding exists; the third runs after a bind and unbind, and
  // must reach the module not at all.
  EXPECT_EQ(VEXA_Finalize(), 0);
  VEXA_HANDLE handle = nullptr;
  ASSERT_EQ(VEXA_Initialize(&handle), 0);
  ASSERT_EQ(VEXA_Finalize(), 0);
  Control().JournalClear();

  EXPECT_EQ(VEXA_Finalize(), 0);
  EXPECT_TRUE(module_->Journal().empty());
}

TEST(FixedResults, ReturnZeroBoundOrNot) {
  // These run without the fixture, so no module is loaded.
  EXPECT_EQ(VEXA_GetKeyStatus(), 0);
  EXPECT_EQ(VEXA_C_Digest(), 0);
}

}  // namespace
}  // namespace vexa::test
