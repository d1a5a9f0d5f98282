// VEXA_Format end to end on a fresh soft token, with the personalisation
// stand-in built next to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/token_binding.h"
#include "format_checks.h"
#include "personalisation_library.h"
#include "soft_token_test.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

// Each test starts from a fresh soft token, and ReleaseLeftoverPersonalisation runs after the base
// setup so that the PersonalisationLoaded checks below report only this test's format.
class FormatSoftTokenTest : public SoftTokenTest {
 protected:
  void SetUp() override {
    SoftTokenTest::SetUp();
    ReleaseLeftoverPersonalisation();
  }

  // The login runs on its own session, opened and closed around it. If opening fails, the result
  // is CKR_GENERAL_ERROR instead of a login code.
  CK_RV Login(CK_USER_TYPE user, const char *pin) {
    return LoginOnFreshSession(Module().Functions(), user, pin);
  }

  // Adapts a string literal to the non-const CK_UTF8CHAR_PTR parameters of C_Login and C_SetPIN.
  static CK_UTF8CHAR_PTR Text(const char *text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(text));
  }
};

TEST_F(FormatSoftTokenTest, AFormattedTokenHoldsTheRecordAndAnswersToTheDocumentedPins) {
  ASSERT_EQ(VEXA_Format(), 0);
  EXPECT_EQ(binding::Binding().functions, nullptr) << "formatting ends unbound";
  EXPECT_FALSE(PersonalisationLoaded());
  // Formatting leaves the binding unset, so the record can only be read back after binding again.
  Bind();

  EXPECT_EQ(ReadContainerRecord(), ExpectedContainerRecord());

  EXPECT_EQ(Login(CKU_USER, "7305"), CKR_OK);
  EXPECT_EQ(Login(CKU_SO, "806427"), CKR_OK);
  CK_TOKEN_INFO info = {};
  ASSERT_EQ(Module().Functions().C_GetTokenInfo(binding::Binding().Slot(), &info), CKR_OK);
  // The PKCS#11 label is a fixed 32-byte field padded with spaces, not NUL-terminated: 12
  // characters plus 20 spaces.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.label), sizeof info.label),
            "VRPW_BCIMCXB                    ");
}

TEST_F(FormatSoftTokenTest, FormattingTwiceLeavesOneContainerRecord) {
  ASSERT_EQ(VEXA_Format(), 0);
  ASSERT_EQ(VEXA_Format(), 0);
  Bind();

  // A second format must replace the record, not add another one.
  EXPECT_EQ(CountLabel("file_CSP"), 1u);
}

TEST_F(FormatSoftTokenTest, ATokenWithAnotherOfficerPinCannotBeFormatted) {
  CK_FUNCTION_LIST &functions = Module().Functions();
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(functions.C_OpenSession(binding::Binding().Slot(), CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                    nullptr, nullptr, &session),
            CKR_OK);
  ASSERT_EQ(functions.C_Login(session, CKU_SO, Text("806427"), 6), CKR_OK);
  // Changing the officer PIN to eight digits means the officer PIN that formatting logs in with no
  // longer matches.
  ASSERT_EQ(functions.C_SetPIN(session, Text("806427"), 6, Text("11223344"), 8), CKR_OK);
  functions.C_Logout(session);
  functions.C_CloseSession(session);

  // -8 is the code for a failed Init_DoPrvInit, as the result table in the scriptable-module tests
  // shows.
  EXPECT_EQ(VEXA_Format(), -8);

  EXPECT_TRUE(PersonalisationLoaded()) << "the personalisation library stays loaded after -8";
  Bind();
  EXPECT_EQ(CountLabel("file_CSP"), 0u);
  // The changed officer PIN still works, so the refused format did not reinitialise the token.
  EXPECT_EQ(Login(CKU_SO, "11223344"), CKR_OK);
}

}  // namespace
}  // namespace vexa::test
