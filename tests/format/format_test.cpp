// VEXA_Format against the scriptable test module, with the personalisation
// stand-in built next to it: the whole sequence, and the result table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/token_binding.h"
#include "failure_rows.h"
#include "format_checks.h"
#include "module_under_test.h"
#include "personalisation_library.h"
#include "timeline.h"
#include "trace_recorder.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The trace lines and module calls that one successful VEXA_Initialize produces.
const std::vector<std::string> kInitialize = {"trace:======>VEXA_Initialize starting",
                                              "C_Initialize", "C_GetSlotList", "C_GetSlotList",
                                              "trace:======>VEXA_Initialize succeed"};
// The calls Init_DoPrvInit makes, including its own C_Initialize and C_Finalize pair; kPkInit is
// the same for Init_DoPKInit.
const std::vector<std::string> kPrvInit = {"C_Initialize",   "C_InitToken", "C_OpenSession",
                                           "C_Login",        "C_InitPIN",   "C_Logout",
                                           "C_CloseSession", "C_Finalize"};
const std::vector<std::string> kPkInit = {"C_Initialize", "C_OpenSession",  "C_Login",
                                          "C_Logout",     "C_CloseSession", "C_Finalize"};

// Counts file_CSP data objects through the module's control interface, not through the binding, so
// it works whether or not formatting left the library bound. The label length 8 leaves out the
// terminating NUL.
size_t ContainerObjects(const VexaModuleControl &control) {
  CK_OBJECT_CLASS data = CKO_DATA;
  char label[] = "file_CSP";
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &data, sizeof data}, {CKA_LABEL, label, 8}};
  return control.CountObjects(search, 2);
}

// The test module's officer PIN is the one formatting uses.
class FormatTest : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    ReleaseLeftoverPersonalisation();
    // The first PIN is the user's and the second the officer's; the refusal test later logs in
    // with "1234" as the user.
    Control().SetPins("1234", "806427");
  }

  CK_RV Login(CK_USER_TYPE user, const char *pin) {
    return LoginOnFreshSession(Module().Functions(), user, pin);
  }
};

TEST_F(FormatTest, FindsTheSlotPersonalisesWhileFinalizedThenWritesTheRecordAndEndsUnbound) {
  const auto record = ExpectedContainerRecord();

  EXPECT_EQ(VEXA_Format(), 0);

  // The expected sequence: bind, finalize, personalise with both personalisation calls, bind
  // again, write the record, then finalize.
  EXPECT_THAT(Timeline(),
              ElementsAreArray(Steps(
                  {kInitialize,
                   {"C_Finalize"},
                   kPrvInit,
                   kPkInit,
                   kInitialize,
                   {"trace:======>VEXA_WriteData starting", "trace:file_CSP",
                    DumpText(record.data(), record.size()), "C_OpenSession", "C_FindObjectsInit",
                    "C_FindObjects", "C_FindObjectsFinal", "C_CreateObject", "C_CloseSession",
                    "trace:======>VEXA_WriteData succeed", "C_Finalize"}})));
  // The personalisation library found the module finalized, and left it so.
  const auto initializes = Module().Calls("C_Initialize");
  // The four C_Initialize calls come from the first bind, Init_DoPrvInit, Init_DoPKInit and the
  // second bind. CKR_OK at entries 1 and 2 shows the module was finalized when personalisation
  // began.
  ASSERT_EQ(initializes.size(), 4u);
  EXPECT_THAT(initializes[1], HasSubstr("= CKR_OK"));
  EXPECT_THAT(initializes[2], HasSubstr("= CKR_OK"));
  // The first PIN text is the officer's, the second the user's.
  EXPECT_THAT(Module().Calls("C_InitToken"),
              ElementsAre(AllOf(HasSubstr("slot=0"), HasSubstr("\"806427\""),
                                HasSubstr("\"VRPW_BCIMCXB                    \""))));
  // The officer logs in during Init_DoPrvInit and the user during Init_DoPKInit, in that order.
  EXPECT_THAT(Module().Calls("C_Login"),
              ElementsAre(AllOf(HasSubstr("CKU_SO"), HasSubstr("\"806427\"")),
                          AllOf(HasSubstr("CKU_USER"), HasSubstr("\"7305\""))));
  EXPECT_THAT(Module().Calls("C_InitPIN"), ElementsAre(HasSubstr("\"7305\"")));

  EXPECT_EQ(binding::Binding().functions, nullptr) << "formatting ends unbound";
  EXPECT_FALSE(PersonalisationLoaded());
  EXPECT_EQ(ContainerObjects(Control()), 1u);
  ExpectCleanModule();
}

TEST_F(FormatTest, TheRecordReadsBackAndTheTokenAnswersToTheNewUserPin) {
  ASSERT_EQ(VEXA_Format(), 0);
  Bind();

  EXPECT_EQ(ReadContainerRecord(), ExpectedContainerRecord());
  EXPECT_EQ(Login(CKU_USER, "7305"), CKR_OK);
}

TEST_F(FormatTest, FormattingTwiceLeavesOneContainerRecord) {
  ASSERT_EQ(VEXA_Format(), 0);
  ASSERT_EQ(VEXA_Format(), 0);

  EXPECT_EQ(ContainerObjects(Control()), 1u);
}

TEST_F(FormatTest, ATokenWithAnotherOfficerPinIsRefusedAtThePersonalisation) {
  // An officer PIN other than the one formatting uses makes personalisation fail before any record
  // is written.
  Control().SetPins("1234", "87654321");

  EXPECT_EQ(VEXA_Format(), -8);

  EXPECT_EQ(ContainerObjects(Control()), 0u);
  Bind();
  EXPECT_EQ(Login(CKU_USER, "1234"), CKR_OK) << "the user PIN is unchanged";
}

// The result table: the failed step, which library stays loaded, and
// whether the binding is left bound.
struct FormatRow {
  std::string name;
  // Which call of function is scripted to fail, counting from 1.
  const char *function;  // scripted to fail, or null when the token decides
  unsigned nth;
  CK_RV result;
  int32_t expected;
  bool personalisationLoaded;
  bool bound;
  // Only the end of the timeline is compared; the full sequence is checked by the first test.
  std::vector<std::string> tail;  // how the timeline ends
  // Zero makes a row where no slot holds a token.
  unsigned slotsWithToken = 1;
};

void PrintTo(const FormatRow &row, std::ostream *out) { *out << row.name; }

std::vector<FormatRow> FormatRows() {
  std::vector<FormatRow> rows;
  // Each failing step gets one row per result code in kRowResults.
  for (CK_RV rv : kRowResults) {
    rows.push_back({"first_Initialize", "C_Initialize", 1, rv, -7, true, true,
                    Steps({{"trace:======>VEXA_Initialize starting", "C_Initialize"},
                           Failure("C_Initialize", rv)})});
    // The personalisation library finalises what it initialised.
    rows.push_back({"Init_DoPrvInit",
                    "C_InitToken",
                    1,
                    rv,
                    -8,
                    true,
                    false,
                    {"C_Finalize", "C_Initialize", "C_InitToken", "C_Finalize"}});
    // The user login is the second C_Login: the first is the officer's.
    rows.push_back(
        {"Init_DoPKInit", "C_Login", 2, rv, -9, true, false,
         Steps({kPrvInit,
                {"C_Initialize", "C_OpenSession", "C_Login", "C_CloseSession", "C_Finalize"}})});
    // The first bind made the first two C_GetSlotList calls.
    rows.push_back(
        {"second_Initialize", "C_GetSlotList", 3, rv, -10, false, true,
         Steps({kPkInit,
                {"trace:======>VEXA_Initialize starting", "C_Initialize", "C_GetSlotList"},
                Failure("C_GetSlotList", rv)})});
    // A failed write still finalizes the module, so neither library is left loaded and the binding
    // is left unset.
    rows.push_back({"WriteData", "C_CreateObject", 1, rv, -11, false, false,
                    Steps({{"C_FindObjectsFinal", "C_CreateObject", "C_CloseSession"},
                           Failure("C_CreateObject", rv),
                           {"C_Finalize"}})});
  }
  // No call is scripted to fail here: with no token present, C_GetSlotList returns CKR_OK but the
  // first bind still fails, giving the same -7 as a failed C_Initialize.
  rows.push_back({"no_token", nullptr, 0, CKR_OK, -7, true, true,
                  Steps({{"trace:======>VEXA_Initialize starting", "C_Initialize", "C_GetSlotList"},
                         Failure("C_GetSlotList", CKR_OK)}),
                  0});
  return rows;
}

class FormatResultTest : public FormatTest, public ::testing::WithParamInterface<FormatRow> {};

TEST_P(FormatResultTest, ReturnsTheStepCodeAndLeavesTheLibrariesAsTheTableSays) {
  const FormatRow &row = GetParam();
  Control().SetSlotsWithToken(row.slotsWithToken);
  if (row.function != nullptr) Control().Script(row.function, row.nth, row.result, 0);

  EXPECT_EQ(VEXA_Format(), row.expected);

  const auto timeline = Timeline();
  ASSERT_GE(timeline.size(), row.tail.size());
  EXPECT_THAT(
      std::vector<std::string>(timeline.end() - static_cast<long>(row.tail.size()), timeline.end()),
      ElementsAreArray(row.tail));
  EXPECT_EQ(PersonalisationLoaded(), row.personalisationLoaded);
  EXPECT_EQ(binding::Binding().functions != nullptr, row.bound);
  // No failing row leaves a container record behind.
  EXPECT_EQ(ContainerObjects(Control()), 0u);
  ExpectCleanModule();
}

std::string FormatRowName(const ::testing::TestParamInfo<FormatRow> &info) {
  // The index is appended because each step name repeats once per result code, and parameterised
  // test names must be unique.
  return info.param.name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatResultTest, ::testing::ValuesIn(FormatRows()), FormatRowName);

// The write fails after personalisation has succeeded, so the token keeps the new user PIN but
// holds no record.
TEST_F(FormatTest, AFailedRecordWriteLeavesAPersonalisedTokenWithoutARecord) {
  Control().Script("C_CreateObject", 1, CKR_DEVICE_ERROR, 0);

  EXPECT_EQ(VEXA_Format(), -11);

  Bind();
  EXPECT_EQ(ContainerObjects(Control()), 0u);
  EXPECT_EQ(Login(CKU_USER, "7305"), CKR_OK);
}

}  // namespace
}  // namespace vexa::test
