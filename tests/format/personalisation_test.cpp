// The personalisation stand-in called directly, against the scriptable test
// module: what it does on the token, and the records it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "failure_rows.h"
#include "format/personalization_params.h"
#include "module_under_test.h"
#include "platform/loader.h"
#include "timeline.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using PrvInit = int32_t(CK_CALL *)(CK_SLOT_ID, const format::PersonalizationParams *);
using PkInit = int32_t(CK_CALL *)(CK_SLOT_ID);

format::PersonalizationParams ValidParams() {
  format::PersonalizationParams params = {};
  params.version = 3;
  params.label = "VRPW_BCIMCXB";
  params.officerPin = "806427";
  params.userPin = "7305";
  params.officerPinRetries = 15;
  params.userPinRetries = 15;
  params.publicMemorySize = 15360;
  params.privateMemorySize = 10240;
  return params;
}

// The module is reset and finalized, its officer PIN is "806427", and the
// stand-in is loaded by its bare file name.
class PersonalisationTest : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    VEXA_Finalize();
    Control().SetPins("1234", "806427");
    library_ = platform::LoadModule(VEXA_PERSONALISATION_FILE);
    ASSERT_NE(library_, nullptr);
    prvInit_ = reinterpret_cast<PrvInit>(platform::FindSymbol(library_, "Init_DoPrvInit"));
    pkInit_ = reinterpret_cast<PkInit>(platform::FindSymbol(library_, "Init_DoPKInit"));
    ASSERT_NE(prvInit_, nullptr);
    ASSERT_NE(pkInit_, nullptr);
    ClearRecords();
  }
  void TearDown() override {
    platform::ReleaseModule(library_);
    TokenTest::TearDown();
  }

  // Always slot 0; the C_InitToken check below expects slot=0.
  int32_t PrvInitWith(const format::PersonalizationParams &params) { return prvInit_(0, &params); }

  platform::ModuleHandle library_ = nullptr;
  PrvInit prvInit_ = nullptr;
  PkInit pkInit_ = nullptr;
};

TEST_F(PersonalisationTest, InitialisesTheTokenUnderTheOfficerPinAndSetsTheUserPin) {
  EXPECT_EQ(PrvInitWith(ValidParams()), 0);

  // Full personalisation: initialise the token under the officer PIN, log in as officer, set the
  // user PIN, then undo the session and the initialisation in reverse order.
  EXPECT_THAT(CallNames(), ElementsAre("C_Initialize", "C_InitToken", "C_OpenSession", "C_Login",
                                       "C_InitPIN", "C_Logout", "C_CloseSession", "C_Finalize"));
  EXPECT_THAT(Module().Calls("C_InitToken"),
              ElementsAre(AllOf(HasSubstr("slot=0"), HasSubstr("[6]=\"806427\""),
                                HasSubstr("\"VRPW_BCIMCXB                    \""))));
  // 0x6 is CKF_RW_SESSION (0x2) with CKF_SERIAL_SESSION (0x4); setting the user PIN needs a
  // read-write session.
  EXPECT_THAT(Module().Calls("C_OpenSession"), ElementsAre(HasSubstr("flags=0x6")));
  EXPECT_THAT(Module().Calls("C_Login"),
              ElementsAre(AllOf(HasSubstr("CKU_SO"), HasSubstr("[6]=\"806427\""))));
  EXPECT_THAT(Module().Calls("C_InitPIN"), ElementsAre(HasSubstr("[4]=\"7305\"")));
  ExpectCleanModule();
}

TEST_F(PersonalisationTest, ProvesTheUserPinThatItSet) {
  ASSERT_EQ(PrvInitWith(ValidParams()), 0);
  // Dropped so that only the proof's calls are checked: it opens a session and logs in as user,
  // but never calls C_InitToken.
  ClearRecords();

  EXPECT_EQ(pkInit_(0), 0);

  EXPECT_THAT(CallNames(), ElementsAre("C_Initialize", "C_OpenSession", "C_Login", "C_Logout",
                                       "C_CloseSession", "C_Finalize"));
  EXPECT_THAT(Module().Calls("C_Login"),
              ElementsAre(AllOf(HasSubstr("CKU_USER"), HasSubstr("[4]=\"7305\""))));
  ExpectCleanModule();
}

TEST_F(PersonalisationTest, ARefusedUserPinFailsTheProof) {
  ASSERT_EQ(PrvInitWith(ValidParams()), 0);
  // The proof's C_Login is made to fail with CKR_PIN_INCORRECT.
  Control().Script("C_Login", 1, CKR_PIN_INCORRECT, 0);
  ClearRecords();

  EXPECT_NE(pkInit_(0), 0);

  // With no successful login there is no C_Logout, but the session is still closed and the module
  // finalised.
  EXPECT_THAT(CallNames(), ElementsAre("C_Initialize", "C_OpenSession", "C_Login", "C_CloseSession",
                                       "C_Finalize"));
  ExpectCleanModule();
}

TEST_F(PersonalisationTest, ProofWithoutAPersonalisationCallsNothing) {
  // With no successful personalisation, the proof fails before calling the module at all.
  EXPECT_NE(pkInit_(0), 0);
  EXPECT_THAT(Module().Journal(), IsEmpty());

  // A proof consumes the personalisation it proves.
  ASSERT_EQ(PrvInitWith(ValidParams()), 0);
  ASSERT_EQ(pkInit_(0), 0);
  ClearRecords();
  // A second proof after a successful one fails the same way: nothing is left to prove.
  EXPECT_NE(pkInit_(0), 0);
  EXPECT_THAT(Module().Journal(), IsEmpty());
}

TEST_F(PersonalisationTest, AnInitialisedModuleIsUsedAndLeftInitialised) {
  Bind();

  EXPECT_EQ(PrvInitWith(ValidParams()), 0);

  EXPECT_THAT(Module().Calls("C_Initialize"),
              ElementsAre(HasSubstr("CKR_CRYPTOKI_ALREADY_INITIALIZED")));
  EXPECT_THAT(CallNames(), Not(::testing::Contains("C_Finalize")));
}

// A failed step of Init_DoPrvInit fails the call, cleans up, finalises the
// module, and leaves nothing for a proof.
struct StepRow {
  // The module call scripted to fail.
  const char *function;
  // The calls expected up to the failure and its cleanup. For example, a failed C_Login gives a
  // C_CloseSession but no C_Logout, while a failed C_InitPIN still logs out.
  std::vector<std::string> calls;
};

// Lets gtest print a row by the function it fails.
void PrintTo(const StepRow &row, std::ostream *out) { *out << row.function; }

class PersonalisationStepTest : public PersonalisationTest,
                                public ::testing::WithParamInterface<std::tuple<StepRow, CK_RV>> {};

// Each failing step is combined with each result in kRowResults. After the failure, a proof must
// fail without touching the module.
TEST_P(PersonalisationStepTest, FailsCleansUpAndLeavesNothingToProve) {
  const auto &[row, rv] = GetParam();
  Control().Script(row.function, 1, rv, 0);

  EXPECT_NE(PrvInitWith(ValidParams()), 0);

  EXPECT_THAT(CallNames(), ElementsAreArray(row.calls));
  ExpectCleanModule();
  ClearRecords();
  EXPECT_NE(pkInit_(0), 0);
  EXPECT_THAT(Module().Journal(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PersonalisationStepTest,
    ::testing::Combine(
        ::testing::Values(StepRow{"C_Initialize", {"C_Initialize"}},
                          StepRow{"C_InitToken", {"C_Initialize", "C_InitToken", "C_Finalize"}},
                          StepRow{"C_OpenSession",
                                  {"C_Initialize", "C_InitToken", "C_OpenSession", "C_Finalize"}},
                          StepRow{"C_Login",
                                  {"C_Initialize", "C_InitToken", "C_OpenSession", "C_Login",
                                   "C_CloseSession", "C_Finalize"}},
                          StepRow{"C_InitPIN",
                                  {"C_Initialize", "C_InitToken", "C_OpenSession", "C_Login",
                                   "C_InitPIN", "C_Logout", "C_CloseSession", "C_Finalize"}}),
        ::testing::ValuesIn(kRowResults)),
    [](const auto &param) {
      // The same function recurs once for each result, so the combination index is appended to
      // keep the names unique, as in C_Login_<index>.
      return std::string(std::get<0>(param.param).function) + "_" + std::to_string(param.index);
    });

// Records the stand-in refuses before it touches the module.
struct RecordCase {
  const char *name;
  // Turns the valid record into the refused one.
  std::function<void(format::PersonalizationParams &)> change;
};

void PrintTo(const RecordCase &record, std::ostream *out) { *out << record.name; }

class RefusedRecordTest : public PersonalisationTest,
                          public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RefusedRecordTest, IsRefusedWithoutAnyModuleCall) {
  format::PersonalizationParams params = ValidParams();
  GetParam().change(params);

  // Refusal happens before any module call, and a refused record leaves nothing for a later proof.
  EXPECT_NE(PrvInitWith(params), 0);

  EXPECT_THAT(Module().Journal(), IsEmpty());
  EXPECT_NE(pkInit_(0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedRecordTest,
    ::testing::Values(
        RecordCase{"version2", [](auto &p) { p.version = 2; }},
        RecordCase{"version4", [](auto &p) { p.version = 4; }},
        RecordCase{"no_label", [](auto &p) { p.label = nullptr; }},
        RecordCase{"empty_label", [](auto &p) { p.label = ""; }},
        RecordCase{"label_of_33", [](auto &p) { p.label = "123456789012345678901234567890123"; }},
        RecordCase{"no_officer_pin", [](auto &p) { p.officerPin = nullptr; }},
        RecordCase{"officer_pin_of_3", [](auto &p) { p.officerPin = "806"; }},
        RecordCase{"officer_pin_of_16", [](auto &p) { p.officerPin = "1234567890123456"; }},
        RecordCase{"no_user_pin", [](auto &p) { p.userPin = nullptr; }},
        RecordCase{"user_pin_of_3", [](auto &p) { p.userPin = "730"; }},
        RecordCase{"user_pin_of_16", [](auto &p) { p.userPin = "1234567890123456"; }},
        RecordCase{"no_officer_retries", [](auto &p) { p.officerPinRetries = 0; }},
        RecordCase{"no_user_retries", [](auto &p) { p.userPinRetries = 0; }}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(PersonalisationTest, RefusesANullRecord) {
  // A null record is refused without any module call.
  EXPECT_NE(prvInit_(0, nullptr), 0);
  EXPECT_THAT(Module().Journal(), IsEmpty());
}

TEST_F(PersonalisationTest, AcceptsTheLongestLabelAndTheShortestAndLongestPins) {
  format::PersonalizationParams params = ValidParams();
  // 32 characters: the longest label accepted.
  params.label = "12345678901234567890123456789012";
  params.userPin = "123456789012345";
  // The module's officer PIN is changed to match, so that the 4-character officer PIN passes
  // C_InitToken and C_Login.
  Control().SetPins("1234", "8064");
  params.officerPin = "8064";

  EXPECT_EQ(PrvInitWith(params), 0);
  // The proof succeeds with the 15-character user PIN that was just set.
  EXPECT_EQ(pkInit_(0), 0);
}

}  // namespace
}  // namespace vexa::test
