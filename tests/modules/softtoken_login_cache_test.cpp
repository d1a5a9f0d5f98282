// The soft token's login cache: a process that logged in with a PIN logs in
// again with the same PIN without deriving its key afresh, and without
// putting a try on the store first (a right PIN needs no count). Seen from
// outside, a recalled login leaves the store file as it was; a checked one
// replaces it (the try is put on record before the comparison).
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <tuple>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

class SoftTokenLoginCache : public SoftTokenTest {
 protected:
  // The store file as it is now: every write replaces it.
  std::tuple<ino_t, long, long, long, long> StoreIdentity() {
    struct stat info {};
    EXPECT_EQ(stat(StorePath().c_str(), &info), 0);
    return {info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
            info.st_ctim.tv_nsec};
  }
  // Logs the user in and out again; true when the store was not written.
  bool LoginRecalled(CK_SESSION_HANDLE session, const std::string &pin) {
    const auto before = StoreIdentity();
    EXPECT_EQ(Login(session, CKU_USER, pin), CKR_OK);
    EXPECT_EQ(F().C_Logout(session), CKR_OK);
    return StoreIdentity() == before;
  }
  CK_RV SetPin(CK_SESSION_HANDLE session, const std::string &old, const std::string &pin) {
    ByteVector oldBytes = Bytes(old), newBytes = Bytes(pin);
    return F().C_SetPIN(session, oldBytes.data(), static_cast<CK_ULONG>(oldBytes.size()),
                        newBytes.data(), static_cast<CK_ULONG>(newBytes.size()));
  }
};

TEST_F(SoftTokenLoginCache, ARepeatedLoginWithTheSamePinIsRecalled) {
  const CK_SESSION_HANDLE session = Open();
  EXPECT_FALSE(LoginRecalled(session, kSoftUserPin));
  EXPECT_TRUE(LoginRecalled(session, kSoftUserPin));
  EXPECT_TRUE(LoginRecalled(session, kSoftUserPin));
  // The keyed digest covers the length: the PIN with a zero byte after it
  // is another PIN, checked and counted.
  const auto before = StoreIdentity();
  EXPECT_EQ(Login(session, CKU_USER, std::string(kSoftUserPin) + '\0'), CKR_PIN_INCORRECT);
  EXPECT_NE(StoreIdentity(), before);
  // The officer's PIN is another owner's.
  EXPECT_EQ(Login(session, CKU_SO, kSoftUserPin), CKR_PIN_INCORRECT);
}

// What makes the process forget: each of these, and the next login with
// the right PIN is checked afresh.
TEST_F(SoftTokenLoginCache, IsForgottenAtAFailedLoginAPinChangeAndFinalize) {
  const struct {
    const char *name;
    std::function<void(CK_SESSION_HANDLE)> forget;
  } kEvents[] = {
      {"a wrong user PIN",
       [this](CK_SESSION_HANDLE session) {
         EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
       }},
      {"a wrong officer PIN",
       [this](CK_SESSION_HANDLE session) {
         EXPECT_EQ(Login(session, CKU_SO, "000000"), CKR_PIN_INCORRECT);
       }},
      {"a wrong old PIN in C_SetPIN",
       [this](CK_SESSION_HANDLE session) {
         EXPECT_EQ(SetPin(session, "0000", "2468"), CKR_PIN_INCORRECT);
       }},
      {"C_SetPIN to the same PIN",
       [this](CK_SESSION_HANDLE session) {
         EXPECT_EQ(SetPin(session, kSoftUserPin, kSoftUserPin), CKR_OK);
       }},
      {"an officer login",
       [this](CK_SESSION_HANDLE session) {
         EXPECT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
         EXPECT_EQ(F().C_Logout(session), CKR_OK);
       }},
  };
  for (const auto &event : kEvents) {
    SCOPED_TRACE(event.name);
    const CK_SESSION_HANDLE session = Open();
    LoginRecalled(session, kSoftUserPin);
    ASSERT_TRUE(LoginRecalled(session, kSoftUserPin));
    event.forget(session);
    EXPECT_FALSE(LoginRecalled(session, kSoftUserPin));
    EXPECT_TRUE(LoginRecalled(session, kSoftUserPin));
  }
  LoginRecalled(Open(), kSoftUserPin);
  Restart();
  EXPECT_FALSE(LoginRecalled(Open(), kSoftUserPin));
}

// A PIN changed by another process is not outlived by this one's cache,
// nor is a token another process re-initialised.
TEST_F(SoftTokenLoginCache, ChangesMadeByAnotherProcessWin) {
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  CreateData(session, "before", "a private value", true);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  ASSERT_EQ(InChild([&] {
              CK_SESSION_HANDLE child = 0;
              return F().C_OpenSession(0, kRwSession, nullptr, nullptr, &child) == CKR_OK &&
                     SetPin(child, kSoftUserPin, "2468") == CKR_OK;
            }),
            0);
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_PIN_INCORRECT);
  ASSERT_EQ(Login(session, CKU_USER, "2468"), CKR_OK);
  Template before;
  before.Text(CKA_LABEL, "before");
  EXPECT_EQ(Find(session, before).size(), 1u);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  ASSERT_TRUE(LoginRecalled(session, "2468"));

  // Re-initialised elsewhere with the same user PIN: a new token key, which
  // this process must take from the new record.
  ASSERT_EQ(F().C_CloseAllSessions(0), CKR_OK);
  ASSERT_EQ(InChild([&] {
              ByteVector officer = Bytes(kSoftOfficerPin), pin = Bytes("2468");
              CK_UTF8CHAR label[32];
              std::memset(label, ' ', sizeof label);
              CK_SESSION_HANDLE child = 0;
              return F().C_InitToken(0, officer.data(), 6, label) == CKR_OK &&
                     F().C_OpenSession(0, kRwSession, nullptr, nullptr, &child) == CKR_OK &&
                     Login(child, CKU_SO, kSoftOfficerPin) == CKR_OK &&
                     F().C_InitPIN(child, pin.data(), 4) == CKR_OK;
            }),
            0);
  session = Open();
  EXPECT_FALSE(LoginRecalled(session, "2468"));
  ASSERT_EQ(Login(session, CKU_USER, "2468"), CKR_OK);
  EXPECT_TRUE(Find(session, before).empty());
  CreateData(session, "after", "another private value", true);
  Restart();
  session = Open();
  ASSERT_EQ(Login(session, CKU_USER, "2468"), CKR_OK);
  Template after;
  after.Text(CKA_LABEL, "after");
  const auto found = Find(session, after);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Read(session, found[0], CKA_VALUE), Bytes("another private value"));
}

}  // namespace
}  // namespace vexa::test
