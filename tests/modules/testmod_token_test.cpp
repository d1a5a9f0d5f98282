// The test module's slots, initialisation, login rules and PIN life cycle.
#include <gmock/gmock.h>

#include <cstring>

#include "pkcs11_fixture.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;

// The user and officer PINs that log in after the fixture's setup. They stop working once SetPins,
// C_SetPIN, C_InitPIN or C_InitToken changes the token.
constexpr char kUserPin[] = "1234";
constexpr char kOfficerPin[] = "87654321";

class TestmodTokenTest : public ModuleTest {
 protected:
  // Reads the flags of the token in slot 0, so a test can watch the PIN counter flags move after
  // each login attempt. A failed C_GetTokenInfo is recorded as a non-fatal failure, and the test
  // goes on.
  CK_FLAGS TokenFlags() {
    CK_TOKEN_INFO info;
    EXPECT_EQ(F().C_GetTokenInfo(0, &info), CKR_OK);
    return info.flags;
  }
};

TEST_F(TestmodTokenTest, EveryCallBeforeInitialiseIsRefused) {
  // The fixture leaves the module initialised, so it is finalised first. After that, every call
  // below, a second C_Finalize included, is expected to return CKR_CRYPTOKI_NOT_INITIALIZED.
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  CK_ULONG count = 6;
  CK_SLOT_ID slots[6];
  CK_SESSION_HANDLE session;
  EXPECT_EQ(F().C_GetSlotList(CK_TRUE, slots, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session),
            CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(F().C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  // A null mechanism still yields the initialisation error, so the module checks initialisation
  // before it looks at the arguments.
  EXPECT_EQ(F().C_DigestInit(1, nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST_F(TestmodTokenTest, InitialiseChecksItsArguments) {
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  auto dummy = [](CK_VOID_PTR_PTR) -> CK_RV { return CKR_OK; };
  CK_C_INITIALIZE_ARGS partial = {};
  // PKCS#11 takes either all four mutex callbacks or none, so a lone CreateMutex makes the
  // arguments bad.
  partial.CreateMutex = dummy;
  EXPECT_EQ(F().C_Initialize(&partial), CKR_ARGUMENTS_BAD);
  CK_C_INITIALIZE_ARGS reserved = {};
  int something = 0;
  reserved.pReserved = &something;
  EXPECT_EQ(F().C_Initialize(&reserved), CKR_ARGUMENTS_BAD);
  CK_C_INITIALIZE_ARGS osLocking = {};
  // With no callbacks and CKF_OS_LOCKING_OK set, initialisation succeeds and the module is live
  // for the two checks that follow.
  osLocking.flags = CKF_OS_LOCKING_OK;
  EXPECT_EQ(F().C_Initialize(&osLocking), CKR_OK);
  EXPECT_EQ(F().C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  int reservedValue = 0;
  // C_Finalize takes only a null reserved pointer, and any other pointer is rejected.
  EXPECT_EQ(F().C_Finalize(&reservedValue), CKR_ARGUMENTS_BAD);
}

// One row per case: slotsWithToken is how many slots the control gives a token, room is the *count
// passed in, and result and count are the code and the *count expected back.
struct SlotCase {
  unsigned slotsWithToken;
  CK_ULONG room;
  CK_RV result;
  CK_ULONG count;
};

void PrintTo(const SlotCase &c, std::ostream *out) {
  *out << c.slotsWithToken << " slots with a token, room " << c.room;
}

class TestmodSlotListTest : public ModuleTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(TestmodSlotListTest, FollowsTheLengthRules) {
  const SlotCase &c = GetParam();
  Control().SetSlotsWithToken(c.slotsWithToken);
  CK_SLOT_ID slots[16] = {};
  CK_ULONG count = c.room;
  // When the list is too small, *count is still set to the number needed. For example, 7 slots
  // with room 6 give CKR_BUFFER_TOO_SMALL and a count of 7.
  EXPECT_EQ(F().C_GetSlotList(CK_TRUE, slots, &count), c.result);
  EXPECT_EQ(count, c.count);
  CK_ULONG query = 0;
  // A null list is a pure size query, and it reports the real number whatever room the first call
  // had.
  EXPECT_EQ(F().C_GetSlotList(CK_TRUE, nullptr, &query), CKR_OK);
  EXPECT_EQ(query, c.slotsWithToken);
}

INSTANTIATE_TEST_SUITE_P(Counts, TestmodSlotListTest,
                         ::testing::Values(SlotCase{1, 6, CKR_OK, 1}, SlotCase{0, 6, CKR_OK, 0},
                                           SlotCase{6, 6, CKR_OK, 6},
                                           SlotCase{7, 6, CKR_BUFFER_TOO_SMALL, 7},
                                           SlotCase{2, 1, CKR_BUFFER_TOO_SMALL, 2}),
                         [](const auto &test) {
                           // Builds test names such as "7SlotsRoom6".
                           return std::to_string(test.param.slotsWithToken) + "SlotsRoom" +
                                  std::to_string(test.param.room);
                         });

TEST_F(TestmodTokenTest, WithoutATokenTheSlotRefusesSessionsAndTokenInfo) {
  Control().SetSlotsWithToken(0);
  CK_ULONG all = 0;
  // The slot list with CK_FALSE still counts one slot, so slot 0 exists without a token and gets
  // CKR_TOKEN_NOT_PRESENT. Slot 1 does not exist at all, so it gets CKR_SLOT_ID_INVALID.
  EXPECT_EQ(F().C_GetSlotList(CK_FALSE, nullptr, &all), CKR_OK);
  EXPECT_EQ(all, 1u);
  CK_TOKEN_INFO info;
  EXPECT_EQ(F().C_GetTokenInfo(0, &info), CKR_TOKEN_NOT_PRESENT);
  CK_SESSION_HANDLE session;
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(F().C_OpenSession(1, kRwSession, nullptr, nullptr, &session), CKR_SLOT_ID_INVALID);
}

TEST_F(TestmodTokenTest, TokenInfoCarriesABlankPaddedSerialNumber) {
  CK_TOKEN_INFO info;
  ASSERT_EQ(F().C_GetTokenInfo(0, &info), CKR_OK);
  // serialNumber is 16 bytes, padded with blanks and not NUL-terminated, so exactly 16 bytes are
  // compared.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.serialNumber), 16), "TESTMOD-0001    ");
  EXPECT_EQ(info.flags &
                (CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED),
            CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
  // The journal's last entry holds the request, the result and the returned serial.
  EXPECT_EQ(Module().Journal().back(),
            "C_GetTokenInfo(slot=0, info=buf) = CKR_OK -> serial=\"TESTMOD-0001    \"");
}

TEST_F(TestmodTokenTest, LoginIsSharedByAllSessionsAndEndsWithTheLast) {
  const CK_SESSION_HANDLE first = Open();
  const CK_SESSION_HANDLE second = Open();
  ASSERT_EQ(Login(first, CKU_USER, kUserPin), CKR_OK);
  // Login state belongs to the token, so the same user on another session is already logged in,
  // and the officer is refused because the user holds the login.
  EXPECT_EQ(Login(second, CKU_USER, kUserPin), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(Login(second, CKU_SO, kOfficerPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  CK_SESSION_INFO info;
  ASSERT_EQ(F().C_GetSessionInfo(second, &info), CKR_OK);
  // The second session never logged in itself, but it reports the user state.
  EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
  EXPECT_EQ(F().C_CloseSession(first), CKR_OK);
  // The login stays while any session is open, and closing the last session ends it.
  EXPECT_EQ(Control().UserLoggedIn(), 1);
  EXPECT_EQ(F().C_CloseSession(second), CKR_OK);
  EXPECT_EQ(Control().UserLoggedIn(), 0);
  // A session opened after the others closed starts logged out, so C_Logout is refused.
  EXPECT_EQ(F().C_Logout(Open()), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(TestmodTokenTest, ThreeWrongUserPinsLockUntilTheOfficerSetsANewOne) {
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  // One wrong PIN raises only CKF_USER_PIN_COUNT_LOW. The second adds the final-try flag, and the
  // third locks the PIN.
  EXPECT_EQ(TokenFlags() & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY),
            CKF_USER_PIN_COUNT_LOW);
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_NE(TokenFlags() & CKF_USER_PIN_FINAL_TRY, 0u);
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_NE(TokenFlags() & CKF_USER_PIN_LOCKED, 0u);
  // Once the PIN is locked, even the right PIN is refused with CKR_PIN_LOCKED.
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_LOCKED);

  // The officer can log in while the user PIN is locked.
  ASSERT_EQ(Login(session, CKU_SO, kOfficerPin), CKR_OK);
  ByteVector fresh = Bytes("5678");
  // C_InitPIN under the officer sets a new user PIN and clears the lock.
  EXPECT_EQ(F().C_InitPIN(session, fresh.data(), 4), CKR_OK);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  EXPECT_EQ(TokenFlags() & CKF_USER_PIN_LOCKED, 0u);
  // The old PIN no longer works. This wrong try costs one attempt, which leaves two, and the new
  // PIN still succeeds.
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "5678"), CKR_OK);
}

TEST_F(TestmodTokenTest, ACorrectPinResetsTheRetryCounter) {
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  // Had the correct login not reset the counter, this would be the third failure and the PIN would
  // lock, so the login below would return CKR_PIN_LOCKED instead of CKR_OK.
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
}

TEST_F(TestmodTokenTest, PinsOfImpossibleLengthCostNoTry) {
  const CK_SESSION_HANDLE session = Open();
  // Five empty PINs, more than the three tries allowed, are refused for their length and never
  // touch the counter.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login(session, CKU_USER, ""), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(TokenFlags() & CKF_USER_PIN_COUNT_LOW, 0u);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
}

TEST_F(TestmodTokenTest, SetPinChangesTheUserPinAndChecksTheOldOne) {
  const CK_SESSION_HANDLE session = Open();
  ByteVector oldPin = Bytes(kUserPin), wrong = Bytes("9999"), newPin = Bytes("24680"),
             tooShort = Bytes("12");
  // With no one logged in, C_SetPIN acts on the user PIN. It checks the old PIN first, then the
  // new PIN's length: "12" is 2 bytes and out of range.
  EXPECT_EQ(F().C_SetPIN(session, wrong.data(), 4, newPin.data(), 5), CKR_PIN_INCORRECT);
  EXPECT_EQ(F().C_SetPIN(session, oldPin.data(), 4, tooShort.data(), 2), CKR_PIN_LEN_RANGE);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(F().C_SetPIN(session, oldPin.data(), 4, newPin.data(), 5), CKR_OK);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_USER, "24680"), CKR_OK);
  const CK_SESSION_HANDLE readOnly = Open(CKF_SERIAL_SESSION);
  // C_SetPIN is refused on a read-only session even though the user is logged in.
  EXPECT_EQ(F().C_SetPIN(readOnly, newPin.data(), 5, oldPin.data(), 4), CKR_SESSION_READ_ONLY);
}

TEST_F(TestmodTokenTest, InitPinNeedsTheOfficer) {
  const CK_SESSION_HANDLE session = Open();
  ByteVector pin = Bytes("5555");
  // C_InitPIN is refused both with no one logged in and with the user logged in, so only the
  // officer may call it.
  EXPECT_EQ(F().C_InitPIN(session, pin.data(), 4), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(F().C_InitPIN(session, pin.data(), 4), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(TestmodTokenTest, OfficerLoginNeedsReadWriteSessions) {
  const CK_SESSION_HANDLE readOnly = Open(CKF_SERIAL_SESSION);
  // The officer cannot log in while a read-only session is open.
  EXPECT_EQ(Login(readOnly, CKU_SO, kOfficerPin), CKR_SESSION_READ_ONLY_EXISTS);
  ASSERT_EQ(F().C_CloseSession(readOnly), CKR_OK);
  ASSERT_EQ(Login(Open(), CKU_SO, kOfficerPin), CKR_OK);
  CK_SESSION_HANDLE another;
  // While the officer is logged in, no read-only session can be opened. Flags without
  // CKF_SERIAL_SESSION are refused as parallel sessions.
  EXPECT_EQ(F().C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &another),
            CKR_SESSION_READ_WRITE_SO_EXISTS);
  EXPECT_EQ(F().C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &another),
            CKR_SESSION_PARALLEL_NOT_SUPPORTED);
}

TEST_F(TestmodTokenTest, SetPinsControlChangesWhatLoginChecks) {
  // The control replaces both PINs, and login checks against the new ones at once.
  Control().SetPins("", "11112222");
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, ""), CKR_OK);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_SO, "11112222"), CKR_OK);
}

TEST_F(TestmodTokenTest, FifteenWrongOfficerPinsLockTheOfficerPinUntilAReset) {
  constexpr CK_FLAGS kOfficerFlags =
      CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED;
  const CK_SESSION_HANDLE session = Open();
  // Fourteen wrong officer PINs, counted from 1 up to 14, leave one try, with both the count-low
  // and final-try flags set.
  for (int i = 1; i < 15; ++i) ASSERT_EQ(Login(session, CKU_SO, "00000000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(TokenFlags() & kOfficerFlags, CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY);
  // C_InitToken refuses while any session is open, so all sessions are closed before it is used to
  // make the fifteenth try.
  ASSERT_EQ(F().C_CloseAllSessions(0), CKR_OK);
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof label);
  ByteVector officer = Bytes(kOfficerPin), wrong = Bytes("00000000");
  EXPECT_EQ(F().C_InitToken(0, wrong.data(), 8, label), CKR_PIN_INCORRECT);
  // The fifteenth wrong PIN locks the officer PIN, and only the lock flag remains.
  EXPECT_EQ(TokenFlags() & kOfficerFlags, CKF_SO_PIN_LOCKED);
  EXPECT_EQ(F().C_InitToken(0, officer.data(), 8, label), CKR_PIN_LOCKED);
  EXPECT_EQ(Login(Open(), CKU_SO, kOfficerPin), CKR_PIN_LOCKED);
  EXPECT_EQ(Control().UserLoggedIn(), 0);

  // The reset clears the lock and leaves the module uninitialised, so C_Initialize is needed
  // before the token can be read again.
  Control().Reset();
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(TokenFlags() & kOfficerFlags, 0u);
  EXPECT_EQ(Login(Open(), CKU_SO, kOfficerPin), CKR_OK);
}

TEST_F(TestmodTokenTest, InitTokenWipesObjectsAndNeedsTheOfficerPinAndNoSession) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "a", "1");
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof label);
  std::memcpy(label, "fresh", 5);
  ByteVector officer = Bytes(kOfficerPin), wrong = Bytes("00000000");
  // C_InitToken refuses while a session is open, before it checks the PIN.
  EXPECT_EQ(F().C_InitToken(0, officer.data(), 8, label), CKR_SESSION_EXISTS);
  ASSERT_EQ(F().C_CloseAllSessions(0), CKR_OK);
  EXPECT_EQ(F().C_InitToken(0, wrong.data(), 8, label), CKR_PIN_INCORRECT);
  // CountObjects with no template counts every object, and the wrong PIN has left the one object
  // in place.
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 1u);
  ASSERT_EQ(F().C_InitToken(0, officer.data(), 8, label), CKR_OK);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 0u);
  CK_TOKEN_INFO info;
  ASSERT_EQ(F().C_GetTokenInfo(0, &info), CKR_OK);
  // The label is 32 blank-padded bytes, so only the first five are compared.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.label), 5), "fresh");
  EXPECT_EQ(info.flags & CKF_USER_PIN_INITIALIZED, 0u);
  // After C_InitToken the user PIN is no longer initialised, so a user login is refused.
  EXPECT_EQ(Login(Open(), CKU_USER, kUserPin), CKR_USER_PIN_NOT_INITIALIZED);
}

TEST_F(TestmodTokenTest, MechanismListFollowsTheLengthRules) {
  CK_ULONG count = 0;
  ASSERT_EQ(F().C_GetMechanismList(0, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 4u);
  CK_MECHANISM_TYPE list[4];
  CK_ULONG small = 2;
  // With room for only 2, the module returns CKR_BUFFER_TOO_SMALL and sets the count to the 4
  // needed.
  EXPECT_EQ(F().C_GetMechanismList(0, list, &small), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, 4u);
  ASSERT_EQ(F().C_GetMechanismList(0, list, &count), CKR_OK);
  EXPECT_THAT(
      std::vector<CK_MECHANISM_TYPE>(list, list + 4),
      ElementsAre(CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS, CKM_RSA_X_509, kVendorMechanism));
  CK_MECHANISM_INFO info;
  ASSERT_EQ(F().C_GetMechanismInfo(0, CKM_RSA_PKCS_KEY_PAIR_GEN, &info), CKR_OK);
  EXPECT_EQ(info.ulMinKeySize, 512u);
  EXPECT_EQ(info.ulMaxKeySize, 4096u);
  // A mechanism type missing from the list is refused.
  EXPECT_EQ(F().C_GetMechanismInfo(0, 0x1234, &info), CKR_MECHANISM_INVALID);
}

}  // namespace
}  // namespace vexa::test
