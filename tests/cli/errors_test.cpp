// The result-code table of `vexa`: how a result is looked up by export and
// code, and how the module results that VEXA_Sign hands back are classed.
#include "errors.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa::cli {
namespace {

// The same code has different meanings for different exports, so a lookup is keyed on the export
// name and the code together; for example, -6 means no token for VEXA_Format but a failure for
// VEXA_GenerateSessionKey.
TEST(ResultErrorTest, SharedCodesAreToldApartByTheirExport) {
  struct Case {
    const char *exportName;
    int32_t code;
    Exit exit;
    const char *says;
  };
  // For VEXA_UnblockPin, 54 and -54 are separate rows, so the sign of a code matters as well as
  // its value.
  const Case cases[] = {
      {"VEXA_GetPublicKey", -6, Exit::kFailed, "refused to start the search"},
      {"VEXA_Format", -6, Exit::kNoToken, "init_kelvoru_sc.dll"},
      {"VEXA_GenerateSessionKey", -6, Exit::kFailed, "random generator"},
      {"VEXA_Verify", -6, Exit::kFailed, "cannot be encoded"},
      {"VEXA_GetPublicKey", -7, Exit::kNotFound, "no key pair"},
      {"VEXA_Format", -7, Exit::kNoToken, "formatting found no"},
      {"VEXA_ReadData", -60, Exit::kFailed, "10240"},
      {"VEXA_Encrypt", -60, Exit::kFailed, "session key"},
      {"VEXA_SetPublicKeyCert", -47, Exit::kFailed, "refused to store"},
      {"VEXA_UnblockPin", 54, Exit::kPinRefused, "security officer"},
      {"VEXA_UnblockPin", -54, Exit::kNoToken, "session"},
  };
  for (const Case &c : cases) {
    const CliError error = ResultError(c.exportName, c.code);
    SCOPED_TRACE(std::string(c.exportName) + " " + std::to_string(c.code));
    EXPECT_EQ(error.ExitCode(), c.exit);
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    // The error keeps its lookup key, so callers can read back the export name and code it was
    // built from.
    EXPECT_TRUE(error.HasCode());
    EXPECT_EQ(error.ExportName(), c.exportName);
    EXPECT_EQ(error.Code(), c.code);
  }
}

// Every row must render as "what (code N): advice"; a row with what "X", code -7 and advice "Y"
// gives "X (code -7): Y".
TEST(ResultErrorTest, EveryRowSaysWhatFailedItsCodeAndWhatToDo) {
  for (const ResultCode &row : ResultCodes()) {
    for (std::string_view name : row.exports) {
      // A row's export list may hold empty entries, and these are skipped.
      if (name.empty()) continue;
      const CliError error = ResultError(name, row.code);
      EXPECT_EQ(std::string(error.what()), std::string(row.what) + " (code " +
                                               std::to_string(row.code) +
                                               "): " + std::string(row.advice));
      EXPECT_EQ(error.ExitCode(), row.exit);
    }
  }
}

// VEXA_Sign returns raw module results, which are classed by meaning; the message quotes each
// result in hex.
TEST(ResultErrorTest, ModuleResultsFromSignAreClassedByTheirMeaning) {
  struct Case {
    int32_t moduleResult;
    Exit exit;
    const char *says;
  };
  const Case cases[] = {
      {0xA4, Exit::kPinLocked, "0xA4"},   // CKR_PIN_LOCKED
      {0xA0, Exit::kPinRefused, "0xA0"},  // CKR_PIN_INCORRECT
      {0xA2, Exit::kPinRefused, "0xA2"},  // CKR_PIN_LEN_RANGE
      {0xA3, Exit::kPinRefused, "0xA3"},  // CKR_PIN_EXPIRED
      {0x30, Exit::kFailed, "0x30"},      // CKR_DEVICE_ERROR
  };
  for (const Case &c : cases) {
    const CliError error = ResultError("VEXA_Sign", c.moduleResult);
    EXPECT_EQ(error.ExitCode(), c.exit) << c.moduleResult;
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
  }
}

// An unknown export name, or an unlisted code for a known export (a positive one among them),
// falls back to kFailed with a "not documented" message.
TEST(ResultErrorTest, AResultNoRowKnowsIsReportedAsUndocumented) {
  for (const auto &[name, code] : {std::pair{"VEXA_ReadData", -999},
                                   {"VEXA_Verify", 2},
                                   {"VEXA_Sign", -18},
                                   {"VEXA_NoSuchExport", -1}}) {
    const CliError error = ResultError(name, code);
    EXPECT_EQ(error.ExitCode(), Exit::kFailed) << name;
    EXPECT_NE(std::string(error.what()).find("not documented"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace vexa::cli
