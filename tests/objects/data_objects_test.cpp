// VEXA_WriteData, VEXA_ReadData, VEXA_SetPublicKeyCert and
// VEXA_GetPublicKeyCert against the scriptable test module: templates, call
// orders, failure rows and the delegation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "failure_rows.h"
#include "module_under_test.h"
#include "timeline.h"
#include "trace_recorder.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// These are kept as objects so the templates can point at them. The const_cast only meets
// CK_ATTRIBUTE's non-const pointer.
const CK_ULONG kData = CKO_DATA;
const CK_BBOOL kYes = CK_TRUE;

// A public token data object put straight on the token.
void AddDataObject(const VexaModuleControl &control, const char *label, const void *value,
                   CK_ULONG length) {
  // Only class, token, label and value are set. The label length comes from strlen, so it excludes
  // the terminator.
  CK_ATTRIBUTE attributes[] = {
      {CKA_CLASS, const_cast<CK_ULONG *>(&kData), sizeof kData},
      {CKA_TOKEN, const_cast<CK_BBOOL *>(&kYes), sizeof kYes},
      {CKA_LABEL, const_cast<char *>(label), static_cast<CK_ULONG>(std::strlen(label))},
      {CKA_VALUE, const_cast<void *>(value), length},
  };
  CK_OBJECT_HANDLE handle = 0;
  // ASSERT_EQ inside a void helper returns only from the helper, so the test that called it goes
  // on after a failure.
  ASSERT_EQ(control.AddObject(attributes, 4, &handle), CKR_OK);
}

// Matches on class and label only, so it counts every data object under the label whatever its
// value.
size_t CountUnderLabel(const VexaModuleControl &control, const char *label) {
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, const_cast<CK_ULONG *>(&kData), sizeof kData},
      {CKA_LABEL, const_cast<char *>(label), static_cast<CK_ULONG>(std::strlen(label))},
  };
  return control.CountObjects(search, 2);
}

// The part of a journal entry before its result.
std::string Request(const std::string &entry) { return entry.substr(0, entry.find(" = ")); }

// The value under `label` as VEXA_ReadData returns it.
std::string ReadBack(const char *label) {
  // Only short values are read back this way. A failed read returns a marker string so that the
  // comparison names the failure.
  char buffer[64] = {};
  uint32_t length = 0;
  if (VEXA_ReadData(nullptr, label, reinterpret_cast<uint8_t *>(buffer), &length) != 0) {
    return "<unreadable>";
  }
  return std::string(buffer, length);
}

// The class attribute as the journal prints it, reused in the template matchers.
const std::string kClassData = NumberAttribute("CKA_CLASS", CKO_DATA);
const uint8_t kValue[] = {0x01, 0x02, 0x03};

class DataObjectTest : public TokenTest {};

TEST_F(DataObjectTest, WriteSearchesDestroysNothingOnAnEmptyTokenAndCreatesTheObject) {
  // No object exists under the label, so there is no read or destroy between the search and the
  // creation.
  EXPECT_EQ(VEXA_WriteData(nullptr, "cert", kValue, sizeof kValue), 0);

  EXPECT_THAT(Timeline(), ElementsAre("trace:======>VEXA_WriteData starting", "trace:cert",
                                      "dump:010203", "C_OpenSession", "C_FindObjectsInit",
                                      "C_FindObjects", "C_FindObjectsFinal", "C_CreateObject",
                                      "C_CloseSession", "trace:======>VEXA_WriteData succeed"));
  EXPECT_THAT(Module().Calls("C_OpenSession"),
              ElementsAre(StartsWith("C_OpenSession(slot=0, flags=0x6, app=null, notify=null)")));
  EXPECT_THAT(Module().Calls("C_FindObjectsInit"),
              ElementsAre(HasSubstr("template=[" + kClassData + ", CKA_LABEL[4]=\"cert\"])")));
  // The search asks for one handle only, so at most one earlier object is handled.
  EXPECT_THAT(Module().Calls("C_FindObjects"), ElementsAre(HasSubstr("max=1)")));
  ASSERT_EQ(Module().Calls("C_CreateObject").size(), 1u);
  // Request drops the result, so only the creation template is matched. The object is public,
  // modifiable and on the token.
  EXPECT_THAT(Request(Module().Calls("C_CreateObject")[0]),
              HasSubstr("template=[" + kClassData +
                        ", CKA_TOKEN[1]=true, CKA_PRIVATE[1]=false, CKA_MODIFIABLE[1]=true, "
                        "CKA_LABEL[4]=\"cert\", CKA_VALUE[3]=0x010203])"));
  EXPECT_EQ(CountUnderLabel(Control(), "cert"), 1u);
  ExpectCleanModule();
}

// The earlier value is read (a length query, then the value) before the
// object goes, so that a failed creation can put it back.
TEST_F(DataObjectTest, WriteReadsTheEarlierValueThenReplacesTheObject) {
  AddDataObject(Control(), "cert", "old", 3);

  EXPECT_EQ(VEXA_WriteData(nullptr, "cert", kValue, sizeof kValue), 0);

  EXPECT_THAT(CallNames(),
              ElementsAre("C_OpenSession", "C_FindObjectsInit", "C_FindObjects",
                          "C_FindObjectsFinal", "C_GetAttributeValue", "C_GetAttributeValue",
                          "C_DestroyObject", "C_CreateObject", "C_CloseSession"));
  const auto reads = Module().Calls("C_GetAttributeValue");
  ASSERT_EQ(reads.size(), 2u);
  // The length query passes a null pointer of length 0. The second read passes a buffer of exactly
  // the reported 3 bytes.
  EXPECT_THAT(Request(reads[0]), HasSubstr("template=[CKA_VALUE[0]=null])"));
  EXPECT_THAT(Request(reads[1]), HasSubstr("template=[CKA_VALUE[3]=buf])"));
  EXPECT_EQ(CountUnderLabel(Control(), "cert"), 1u);
  EXPECT_EQ(ReadBack("cert"), std::string("\x01\x02\x03", 3));
}

TEST_F(DataObjectTest, FailedCreationPutsTheEarlierObjectBack) {
  AddDataObject(Control(), "cert", "earlier", 7);
  // The first C_CreateObject fails, and the second one, which restores the earlier object, is left
  // to succeed.
  Control().Script("C_CreateObject", 1, CKR_DEVICE_MEMORY, 0);

  // The restore succeeds, but the call still returns the creation's code.
  EXPECT_EQ(VEXA_WriteData(nullptr, "cert", kValue, sizeof kValue), -47);

  EXPECT_THAT(Timeline(),
              ElementsAre("trace:======>VEXA_WriteData starting", "trace:cert", "dump:010203",
                          "C_OpenSession", "C_FindObjectsInit", "C_FindObjects",
                          "C_FindObjectsFinal", "C_GetAttributeValue", "C_GetAttributeValue",
                          "C_DestroyObject", "C_CreateObject", "C_CreateObject", "C_CloseSession",
                          "trace:      ------>C_CreateObject", ResultDump(CKR_DEVICE_MEMORY)));
  const auto creations = Module().Calls("C_CreateObject");
  ASSERT_EQ(creations.size(), 2u);
  EXPECT_THAT(Request(creations[1]),
              HasSubstr("template=[" + kClassData +
                        ", CKA_TOKEN[1]=true, CKA_PRIVATE[1]=false, CKA_MODIFIABLE[1]=true, "
                        "CKA_LABEL[4]=\"cert\", CKA_VALUE[7]=\"earlier\"])"));
  EXPECT_EQ(CountUnderLabel(Control(), "cert"), 1u);
  EXPECT_EQ(ReadBack("cert"), "earlier");
  ExpectCleanModule();
}

// What cannot be put back is lost as before, and the code stays -47.
struct LostValue {
  const char *name;
  std::size_t earlierLength;
  const char *failing;  // a further call made to fail, or null
  // Which call of `failing` is made to fail, counting from 1.
  unsigned nth;
  std::size_t creations;  // C_CreateObject calls made
  std::size_t left;       // objects under the label afterwards
};

void PrintTo(const LostValue &row, std::ostream *os) { *os << row.name; }

class WriteDataLoss : public DataObjectTest, public ::testing::WithParamInterface<LostValue> {};

TEST_P(WriteDataLoss, ReturnsTheCreationCode) {
  const LostValue &row = GetParam();
  const std::vector<uint8_t> earlier(row.earlierLength, 0x5A);
  AddDataObject(Control(), "cert", earlier.data(), earlier.size());
  // Records from putting the earlier object are dropped, so counts cover only the write.
  ClearRecords();
  Control().Script("C_CreateObject", 1, CKR_DEVICE_MEMORY, 0);
  // For restore_fails_too, the second C_CreateObject is the restore, so the earlier value is lost.
  if (row.failing != nullptr) Control().Script(row.failing, row.nth, CKR_DEVICE_ERROR, 0);

  EXPECT_EQ(VEXA_WriteData(nullptr, "cert", kValue, sizeof kValue), -47);

  EXPECT_EQ(Module().Calls("C_CreateObject").size(), row.creations);
  EXPECT_EQ(CountUnderLabel(Control(), "cert"), row.left);
  // The trace names the creation of the new value, with its result.
  EXPECT_THAT(Timeline(), ::testing::Contains("trace:      ------>C_CreateObject"));
  ExpectCleanModule();
}

// The working buffer is 10240 bytes, and 10241 is one byte over, so such an earlier value is never
// read back and cannot be restored.
INSTANTIATE_TEST_SUITE_P(Earlier, WriteDataLoss,
                         ::testing::Values(
                             // The earlier object was destroyed and its creation failed again.
                             LostValue{"restore_fails_too", 7, "C_CreateObject", 2, 2, 0},
                             // Longer than the working buffer: never read, so not kept.
                             LostValue{"earlier_value_over_the_working_buffer", 10241, nullptr, 0,
                                       1, 0},
                             LostValue{"length_query_failed", 7, "C_GetAttributeValue", 1, 1, 0},
                             LostValue{"value_read_failed", 7, "C_GetAttributeValue", 2, 1, 0},
                             // Not destroyed: it is still there, and no second copy is made.
                             LostValue{"destroy_failed", 7, "C_DestroyObject", 1, 1, 1}),
                         [](const auto &row) { return std::string(row.param.name); });

// 10240 bytes, the full working buffer, are still read and restored after the failed creation.
TEST_F(DataObjectTest, EarlierValueOfTheWholeWorkingBufferIsKept) {
  const std::vector<uint8_t> earlier(10240, 0xA7);
  AddDataObject(Control(), "cert", earlier.data(), earlier.size());
  Control().Script("C_CreateObject", 1, CKR_DEVICE_MEMORY, 0);

  EXPECT_EQ(VEXA_WriteData(nullptr, "cert", kValue, sizeof kValue), -47);

  uint8_t buffer[10240] = {};
  uint32_t length = 0;
  ASSERT_EQ(VEXA_ReadData(nullptr, "cert", buffer, &length), 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), earlier);
}

// The search takes one handle, so only one earlier object is destroyed. The other stays beside the
// new one, which leaves two.
TEST_F(DataObjectTest, WriteRemovesOnlyOneOfSeveralEarlierObjects) {
  AddDataObject(Control(), "cert", "one", 3);
  AddDataObject(Control(), "cert", "two", 3);

  EXPECT_EQ(VEXA_WriteData(nullptr, "cert", kValue, sizeof kValue), 0);

  EXPECT_EQ(Module().Calls("C_DestroyObject").size(), 1u);
  EXPECT_EQ(CountUnderLabel(Control(), "cert"), 2u);
}

TEST_F(DataObjectTest, WriteOfAnEmptyValuePassesItToTheModuleUnchanged) {
  // The result is not checked, only the template passed to the module.
  VEXA_WriteData(nullptr, "empty", nullptr, 0);

  ASSERT_EQ(Module().Calls("C_CreateObject").size(), 1u);
  EXPECT_THAT(Module().Calls("C_CreateObject")[0], HasSubstr("CKA_VALUE[0]=null])"));
}

TEST_F(DataObjectTest, ReadQueriesTheLengthThenReadsTheValue) {
  AddDataObject(Control(), "data", "hello", 5);
  uint8_t buffer[16] = {};
  uint32_t length = 0;

  // A length query reports 5 and the value read fills exactly 5 bytes. Neither is larger than the
  // 16-byte buffer.
  EXPECT_EQ(VEXA_ReadData(nullptr, "data", buffer, &length), 0);

  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), length), "hello");
  EXPECT_THAT(
      Timeline(),
      ElementsAre("trace:======>VEXA_ReadData starting", "trace:data", "C_OpenSession",
                  "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal", "C_GetAttributeValue",
                  "C_GetAttributeValue", "C_CloseSession", "trace:======>VEXA_ReadData succeed"));
  EXPECT_THAT(Module().Calls("C_FindObjectsInit"),
              ElementsAre(HasSubstr("template=[" + kClassData + ", CKA_LABEL[4]=\"data\"])")));
  EXPECT_THAT(Module().Calls("C_FindObjects"), ElementsAre(HasSubstr("max=1)")));
  const auto reads = Module().Calls("C_GetAttributeValue");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_THAT(Request(reads[0]), HasSubstr("template=[CKA_VALUE[0]=null])"));
  EXPECT_THAT(Request(reads[1]), HasSubstr("template=[CKA_VALUE[5]=buf])"));
  ExpectCleanModule();
}

TEST_F(DataObjectTest, ReadOfAValueOverTheWorkingBufferStopsAfterTheLengthQuery) {
  const std::vector<uint8_t> large(10241, 0x5a);
  AddDataObject(Control(), "large", large.data(), large.size());
  uint8_t buffer[16] = {};
  uint32_t length = 77;

  // The length query reports 10241, over the working buffer, so the value is never read. The
  // caller's length of 77 stays.
  EXPECT_EQ(VEXA_ReadData(nullptr, "large", buffer, &length), -60);

  EXPECT_EQ(length, 77u);
  EXPECT_THAT(CallNames(),
              ElementsAre("C_OpenSession", "C_FindObjectsInit", "C_FindObjects",
                          "C_FindObjectsFinal", "C_GetAttributeValue", "C_CloseSession"));
  ExpectCleanModule();
}

TEST_F(DataObjectTest, CertificateReadAsksForTenHandlesAndReadsTwoThousandBytes) {
  AddDataObject(Control(), "cert", "first", 5);
  AddDataObject(Control(), "cert", "second", 6);
  uint8_t buffer[VEXA_CERTIFICATE_BUFFER_SIZE] = {};
  uint32_t length = 0;

  // The search asks for up to ten handles, but only the first object found is read, directly into
  // a 2000-byte buffer with no length query.
  EXPECT_EQ(VEXA_GetPublicKeyCert(nullptr, "cert", buffer, &length), 0);

  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), length), "first");
  EXPECT_THAT(Timeline(), ElementsAre("trace:======>VEXA_GetPublicKeyCert starting", "trace:cert",
                                      "C_OpenSession", "C_FindObjectsInit", "C_FindObjects",
                                      "C_FindObjectsFinal", "C_GetAttributeValue", "C_CloseSession",
                                      "trace:======>VEXA_GetPublicKeyCert succeed"));
  // Ten handles are asked for here, against one for VEXA_ReadData and VEXA_WriteData.
  EXPECT_THAT(Module().Calls("C_FindObjects"), ElementsAre(HasSubstr("max=10)")));
  EXPECT_THAT(Module().Calls("C_GetAttributeValue"),
              ElementsAre(HasSubstr("template=[CKA_VALUE[2000]=buf])")));
  ExpectCleanModule();
}

TEST_F(DataObjectTest, NoneOfTheFourLogsIn) {
  AddDataObject(Control(), "cert", "value", 5);
  uint8_t buffer[VEXA_CERTIFICATE_BUFFER_SIZE] = {};
  uint32_t length = 0;

  EXPECT_EQ(VEXA_WriteData(nullptr, "x", kValue, sizeof kValue), 0);
  EXPECT_EQ(VEXA_SetPublicKeyCert(nullptr, "y", kValue, sizeof kValue), 0);
  EXPECT_EQ(VEXA_ReadData(nullptr, "cert", buffer, &length), 0);
  EXPECT_EQ(VEXA_GetPublicKeyCert(nullptr, "cert", buffer, &length), 0);

  // None of the four calls logs in or out, so public objects are all they handle.
  EXPECT_THAT(Module().Calls("C_Login"), IsEmpty());
  EXPECT_THAT(Module().Calls("C_Logout"), IsEmpty());
}

TEST_F(DataObjectTest, SetPublicKeyCertIsWriteDataUnderAnotherName) {
  EXPECT_EQ(VEXA_SetPublicKeyCert(nullptr, "cert", kValue, sizeof kValue), 0);
  // The first run's timeline and creation template are kept to compare with a plain
  // VEXA_WriteData.
  const auto delegated = Timeline();
  const auto created = Request(Module().Calls("C_CreateObject").at(0));
  // The module is reset and the library bound again, so VEXA_WriteData meets the same empty token
  // the first call did.
  Control().Reset();
  Bind();

  EXPECT_EQ(VEXA_WriteData(nullptr, "cert", kValue, sizeof kValue), 0);

  // Equal timelines show that even the trace lines carry VEXA_WriteData's name.
  EXPECT_EQ(Timeline(), delegated);
  EXPECT_EQ(Request(Module().Calls("C_CreateObject").at(0)), created);
}

TEST_F(DataObjectTest, WhileUnboundEachReturnsItsOpenSessionCodeAndCallsNothing) {
  VEXA_Finalize();
  ClearRecords();
  uint8_t buffer[VEXA_CERTIFICATE_BUFFER_SIZE] = {};
  uint32_t length = 0;

  // Each unbound call returns the same code as its C_OpenSession failure row, and the empty
  // journal shows that no call reached the module.
  EXPECT_EQ(VEXA_WriteData(nullptr, "x", kValue, sizeof kValue), -46);
  EXPECT_EQ(VEXA_SetPublicKeyCert(nullptr, "x", kValue, sizeof kValue), -46);
  EXPECT_EQ(VEXA_ReadData(nullptr, "x", buffer, &length), -48);
  EXPECT_EQ(VEXA_GetPublicKeyCert(nullptr, "x", buffer, &length), -9);

  EXPECT_THAT(Module().Journal(), IsEmpty());
}

// The failure rows.

void PutObject(const VexaModuleControl &control) { AddDataObject(control, "lbl", "stored", 6); }

// The row functions take no arguments, so the read target and length are shared globals.
uint8_t readBuffer[VEXA_CERTIFICATE_BUFFER_SIZE];
uint32_t readLength;

int32_t Write() { return VEXA_WriteData(nullptr, "lbl", kValue, sizeof kValue); }
int32_t SetCert() { return VEXA_SetPublicKeyCert(nullptr, "lbl", kValue, sizeof kValue); }
int32_t Read() { return VEXA_ReadData(nullptr, "lbl", readBuffer, &readLength); }
int32_t GetCert() { return VEXA_GetPublicKeyCert(nullptr, "lbl", readBuffer, &readLength); }

// Each write starts with its entry trace, the label and a hex dump of the three value bytes.
const std::vector<std::string> kWriteStart = {"trace:======>VEXA_WriteData starting", "trace:lbl",
                                              "dump:010203"};
const std::vector<std::string> kReadStart = {"trace:======>VEXA_ReadData starting", "trace:lbl"};
const std::vector<std::string> kCertStart = {"trace:======>VEXA_GetPublicKeyCert starting",
                                             "trace:lbl"};
const std::vector<std::string> kSearch = {"C_FindObjectsInit", "C_FindObjects",
                                          "C_FindObjectsFinal"};
const std::vector<std::string> kReadEarlier = {"C_GetAttributeValue", "C_GetAttributeValue"};

// For each result in kRowResults, this builds a C_OpenSession row (-46) and a C_CreateObject row
// (-47) for both VEXA_WriteData and VEXA_SetPublicKeyCert, which follow one path. Then come rows
// for VEXA_WriteData alone, where a failed step before the creation still returns 0. A row gives
// its name, call, the module function to fail and which call, the injected result, the expected
// code, the timeline, and optionally a setup that puts an earlier object under the label.
std::vector<FailureRow> WriteRows() {
  std::vector<FailureRow> rows;
  for (CK_RV rv : kRowResults) {
    for (auto [name, call] : {std::pair{"WriteData", &Write}, std::pair{"SetCert", &SetCert}}) {
      rows.push_back({std::string(name) + "_C_OpenSession", call, "C_OpenSession", 1, rv, -46,
                      Steps({kWriteStart, {"C_OpenSession"}, Failure("C_OpenSession", rv)})});
      // The earlier object is put back by a second creation.
      rows.push_back(
          {std::string(name) + "_C_CreateObject", call, "C_CreateObject", 1, rv, -47,
           Steps({kWriteStart,
                  {"C_OpenSession"},
                  kSearch,
                  kReadEarlier,
                  {"C_DestroyObject", "C_CreateObject", "C_CreateObject", "C_CloseSession"},
                  Failure("C_CreateObject", rv)}),
           PutObject});
    }
    // Failures of the prior removal are not reported: the write goes on.
    rows.push_back(
        {"WriteData_C_FindObjectsInit_unreported", Write, "C_FindObjectsInit", 1, rv, 0,
         Steps({kWriteStart,
                {"C_OpenSession"},
                kSearch,
                {"C_CreateObject", "C_CloseSession", "trace:======>VEXA_WriteData succeed"}}),
         PutObject});
    // The failed search finds no handle, so nothing is read or destroyed and the value is created
    // anyway.
    rows.push_back(
        {"WriteData_C_FindObjects_unreported", Write, "C_FindObjects", 1, rv, 0,
         Steps({kWriteStart,
                {"C_OpenSession"},
                kSearch,
                {"C_CreateObject", "C_CloseSession", "trace:======>VEXA_WriteData succeed"}}),
         PutObject});
    // The destroy fails but the creation goes ahead, so there is only one C_CreateObject and no
    // restore.
    rows.push_back({"WriteData_C_DestroyObject_unreported", Write, "C_DestroyObject", 1, rv, 0,
                    Steps({kWriteStart,
                           {"C_OpenSession"},
                           kSearch,
                           kReadEarlier,
                           {"C_DestroyObject", "C_CreateObject", "C_CloseSession",
                            "trace:======>VEXA_WriteData succeed"}}),
                    PutObject});
    // Nor does a failed read of the earlier value: it is then not kept.
    rows.push_back({"WriteData_length_query_unreported", Write, "C_GetAttributeValue", 1, rv, 0,
                    Steps({kWriteStart,
                           {"C_OpenSession"},
                           kSearch,
                           {"C_GetAttributeValue", "C_DestroyObject", "C_CreateObject",
                            "C_CloseSession", "trace:======>VEXA_WriteData succeed"}}),
                    PutObject});
    // The second C_GetAttributeValue, the value read, fails. The object is still destroyed and
    // replaced, and the earlier value is not kept.
    rows.push_back({"WriteData_value_read_unreported", Write, "C_GetAttributeValue", 2, rv, 0,
                    Steps({kWriteStart,
                           {"C_OpenSession"},
                           kSearch,
                           kReadEarlier,
                           {"C_DestroyObject", "C_CreateObject", "C_CloseSession",
                            "trace:======>VEXA_WriteData succeed"}}),
                    PutObject});
  }
  return rows;
}

std::vector<FailureRow> ReadRows() {
  std::vector<FailureRow> rows;
  for (CK_RV rv : kRowResults) {
    // The read codes run from -48 to -51 for the session, the search start, the search and the
    // length query, and -60 for the value read. Only a failed length query is traced before the
    // session is closed.
    rows.push_back({"ReadData_C_OpenSession", Read, "C_OpenSession", 1, rv, -48,
                    Steps({kReadStart, {"C_OpenSession"}, Failure("C_OpenSession", rv)}),
                    PutObject});
    rows.push_back({"ReadData_C_FindObjectsInit", Read, "C_FindObjectsInit", 1, rv, -49,
                    Steps({kReadStart,
                           {"C_OpenSession", "C_FindObjectsInit", "C_CloseSession"},
                           Failure("C_FindObjectsInit", rv)}),
                    PutObject});
    rows.push_back({"ReadData_C_FindObjects", Read, "C_FindObjects", 1, rv, -50,
                    Steps({kReadStart,
                           {"C_OpenSession"},
                           kSearch,
                           {"C_CloseSession"},
                           Failure("C_FindObjects", rv)}),
                    PutObject});
    rows.push_back({"ReadData_length_query", Read, "C_GetAttributeValue", 1, rv, -51,
                    Steps({kReadStart,
                           {"C_OpenSession"},
                           kSearch,
                           {"C_GetAttributeValue"},
                           Failure("C_GetAttributeValue", rv),
                           {"C_CloseSession"}}),
                    PutObject});
    rows.push_back({"ReadData_value_read", Read, "C_GetAttributeValue", 2, rv, -60,
                    Steps({kReadStart,
                           {"C_OpenSession"},
                           kSearch,
                           {"C_GetAttributeValue", "C_GetAttributeValue", "C_CloseSession"},
                           Failure("C_GetAttributeValue", rv)}),
                    PutObject});
    // The certificate reader's codes run from -9 to -12. A failed C_FindObjectsInit is traced
    // before the session closes, and a failed value read after it.
    rows.push_back({"GetPublicKeyCert_C_OpenSession", GetCert, "C_OpenSession", 1, rv, -9,
                    Steps({kCertStart, {"C_OpenSession"}, Failure("C_OpenSession", rv)}),
                    PutObject});
    rows.push_back({"GetPublicKeyCert_C_FindObjectsInit", GetCert, "C_FindObjectsInit", 1, rv, -10,
                    Steps({kCertStart,
                           {"C_OpenSession", "C_FindObjectsInit"},
                           Failure("C_FindObjectsInit", rv),
                           {"C_CloseSession"}}),
                    PutObject});
    // A failed C_FindObjects is traced under the name of C_FindObjectsFinal.
    rows.push_back({"GetPublicKeyCert_C_FindObjects", GetCert, "C_FindObjects", 1, rv, -11,
                    Steps({kCertStart,
                           {"C_OpenSession"},
                           kSearch,
                           Failure("C_FindObjectsFinal", rv),
                           {"C_CloseSession"}}),
                    PutObject});
    rows.push_back({"GetPublicKeyCert_C_GetAttributeValue", GetCert, "C_GetAttributeValue", 1, rv,
                    -12,
                    Steps({kCertStart,
                           {"C_OpenSession"},
                           kSearch,
                           {"C_GetAttributeValue", "C_CloseSession"},
                           Failure("C_GetAttributeValue", rv)}),
                    PutObject});
  }
  // A search that succeeds without a find dumps its result: four zero bytes.
  rows.push_back({"ReadData_nothing_found", Read, nullptr, 0, CKR_OK, -50,
                  Steps({kReadStart,
                         {"C_OpenSession"},
                         kSearch,
                         {"C_CloseSession"},
                         Failure("C_FindObjects", CKR_OK)})});
  // With no object under the label, the search succeeds with nothing found, and the reader returns
  // -11, its C_FindObjects code.
  rows.push_back({"GetPublicKeyCert_nothing_found", GetCert, nullptr, 0, CKR_OK, -11,
                  Steps({kCertStart,
                         {"C_OpenSession"},
                         kSearch,
                         Failure("C_FindObjectsFinal", CKR_OK),
                         {"C_CloseSession"}})});
  return rows;
}

class DataObjectFailureTest : public FailureRowTest {};

TEST_P(DataObjectFailureTest, ReturnsTheStepCodeCleansUpAndTraces) { RunRow(); }

// Each suite takes its rows from the builders above, named by RowName.
INSTANTIATE_TEST_SUITE_P(Write, DataObjectFailureTest, ::testing::ValuesIn(WriteRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Read, DataObjectFailureTest, ::testing::ValuesIn(ReadRows()), RowName);

TEST_F(DataObjectTest, FailedReadsLeaveTheCallersLength) {
  uint8_t buffer[VEXA_CERTIFICATE_BUFFER_SIZE] = {};
  uint32_t length = 77;

  EXPECT_EQ(VEXA_ReadData(nullptr, "absent", buffer, &length), -50);
  EXPECT_EQ(VEXA_GetPublicKeyCert(nullptr, "absent", buffer, &length), -11);
  // Neither failed read writes the caller's length, so 77 survives both.
  EXPECT_EQ(length, 77u);
}

}  // namespace
}  // namespace vexa::test
