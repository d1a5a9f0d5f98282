// The soft token's PIN rules: the officer PIN's retry limit, kept on the
// store, and what makes two PINs different.
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>

#include "softtoken_fixture.h"
#include "store_layout.h"

namespace vexa::test {
namespace {

constexpr CK_FLAGS kOfficerPinFlags =
    CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED;
constexpr int kOfficerTries = 15;

class SoftTokenPin : public SoftTokenTest {
 protected:
  // The PBKDF2 iterations of the user's and the officer's PIN record.
  std::pair<std::uint32_t, std::uint32_t> RecordIterations() {
    StoreLayout layout;
    RecordLayout user, officer;
    EXPECT_TRUE(ReadStoreLayout(StoreBytes(), layout) &&
                ReadRecordLayout(layout.userRecord, user) &&
                ReadRecordLayout(layout.officerRecord, officer));
    return {user.iterations, officer.iterations};
  }
  CK_FLAGS OfficerFlags() {
    CK_TOKEN_INFO info;
    EXPECT_EQ(F().C_GetTokenInfo(0, &info), CKR_OK);
    return info.flags & kOfficerPinFlags;
  }
  CK_RV InitToken(const std::string &pin) {
    ByteVector bytes = Bytes(pin);
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    return F().C_InitToken(0, bytes.data(), static_cast<CK_ULONG>(bytes.size()), label);
  }
  CK_RV SetPin(CK_SESSION_HANDLE session, const std::string &old, const std::string &pin) {
    ByteVector oldBytes = Bytes(old), newBytes = Bytes(pin);
    return F().C_SetPIN(session, oldBytes.data(), static_cast<CK_ULONG>(oldBytes.size()),
                        newBytes.data(), static_cast<CK_ULONG>(newBytes.size()));
  }
};

TEST_F(SoftTokenPin, FifteenWrongOfficerPinsLockTheOfficerPinEvenAcrossARestart) {
  CK_SESSION_HANDLE session = Open();
  for (int i = 1; i < kOfficerTries; ++i) {
    ASSERT_EQ(Login(session, CKU_SO, "000000"), CKR_PIN_INCORRECT) << "try " << i;
    if (i == 7) {
      Restart();
      session = Open();
    }
  }
  EXPECT_EQ(OfficerFlags(), CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY);
  EXPECT_EQ(Login(session, CKU_SO, "111111"), CKR_PIN_INCORRECT);
  EXPECT_EQ(OfficerFlags(), CKF_SO_PIN_LOCKED);
  EXPECT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_PIN_LOCKED);

  Restart();
  EXPECT_EQ(OfficerFlags(), CKF_SO_PIN_LOCKED);
  EXPECT_EQ(InitToken(kSoftOfficerPin), CKR_PIN_LOCKED);
  session = Open();
  EXPECT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_PIN_LOCKED);
  // The user PIN is a counter of its own.
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
}

TEST_F(SoftTokenPin, TheRightOfficerPinBeforeTheLockStartsTheCountAgain) {
  CK_SESSION_HANDLE session = Open();
  for (int i = 1; i < kOfficerTries; ++i)
    ASSERT_EQ(Login(session, CKU_SO, "000000"), CKR_PIN_INCORRECT);
  ASSERT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
  EXPECT_EQ(OfficerFlags(), 0u);
  // The officer's C_SetPIN checks the old PIN and counts it too.
  EXPECT_EQ(SetPin(session, "000000", "13579135"), CKR_PIN_INCORRECT);
  EXPECT_EQ(OfficerFlags(), CKF_SO_PIN_COUNT_LOW);
  ASSERT_EQ(SetPin(session, kSoftOfficerPin, "13579135"), CKR_OK);
  ASSERT_EQ(F().C_CloseAllSessions(0), CKR_OK);
  Restart();
  EXPECT_EQ(OfficerFlags(), 0u);
  EXPECT_EQ(InitToken("000000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(OfficerFlags(), CKF_SO_PIN_COUNT_LOW);
  EXPECT_EQ(InitToken("13579135"), CKR_OK);
  EXPECT_EQ(OfficerFlags(), 0u);
}

// A PIN is its bytes and its length: the same digits with a zero byte
// after them are another PIN, wherever a PIN is given.
TEST_F(SoftTokenPin, APinWithATrailingZeroByteIsAnotherPin) {
  const std::string user(kSoftUserPin), officer(kSoftOfficerPin), zero(1, '\0');
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, user + zero), CKR_PIN_INCORRECT);
  EXPECT_EQ(SetPin(session, user + zero, "2468"), CKR_PIN_INCORRECT);
  ASSERT_EQ(SetPin(session, user, "2468"), CKR_OK);
  // A changed PIN too.
  EXPECT_EQ(Login(session, CKU_USER, "2468" + zero), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "2468" + zero + zero), CKR_PIN_INCORRECT);
  ASSERT_EQ(Login(session, CKU_USER, "2468"), CKR_OK);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);

  EXPECT_EQ(Login(session, CKU_SO, officer + zero), CKR_PIN_INCORRECT);
  ASSERT_EQ(F().C_CloseAllSessions(0), CKR_OK);
  EXPECT_EQ(InitToken(officer + zero), CKR_PIN_INCORRECT);
  EXPECT_EQ(OfficerFlags(), CKF_SO_PIN_COUNT_LOW);
  EXPECT_EQ(Login(Open(), CKU_SO, officer), CKR_OK);
}

// The derivation's figure is kept in each record and raised at the next
// right PIN when the module's own is higher.
TEST_F(SoftTokenPin, RecordsTakeTheModulesIterationsAndAreRaisedAtTheNextRightPin) {
  EXPECT_EQ(RecordIterations(), std::pair(1000u, 1000u));
  ASSERT_EQ(unsetenv("VEXA_SOFTTOKEN_KDF_ITERATIONS"), 0);
  Restart();
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, "1111"), CKR_PIN_INCORRECT);
  EXPECT_EQ(RecordIterations(), std::pair(1000u, 1000u));
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  EXPECT_EQ(RecordIterations(), std::pair(600000u, 1000u));
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  ASSERT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
  EXPECT_EQ(RecordIterations(), std::pair(600000u, 600000u));
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  // A figure below the fewest the module takes is not taken.
  ASSERT_EQ(setenv("VEXA_SOFTTOKEN_KDF_ITERATIONS", "999", 1), 0);
  Restart();
  ByteVector pin = Bytes("24682468");
  const CK_SESSION_HANDLE officer = Open();
  ASSERT_EQ(Login(officer, CKU_SO, kSoftOfficerPin), CKR_OK);
  ASSERT_EQ(F().C_InitPIN(officer, pin.data(), 8), CKR_OK);
  EXPECT_EQ(RecordIterations(), std::pair(600000u, 600000u));
}

}  // namespace
}  // namespace vexa::test
