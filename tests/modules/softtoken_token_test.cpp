// The soft token's token facts, PIN life cycle, visibility and sensitivity
// rules, and its locking against threads.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

using ::testing::MatchesRegex;

// Checks the token facts and PIN rules the soft token reports for slot 0. A fresh store holds a
// token with a 12-hex-digit serial, a fixed label and flags, and an owner-only file, and another
// store folder gets another serial. Wrong PINs are counted across Restart until the user PIN
// locks, and the officer's C_InitPIN unlocks it. C_SetPIN leaves no plain PIN in the file, and
// C_InitToken wipes every object. Other cases cover private objects hidden until login, RSA
// private parts and a non-extractable key reported as sensitive, and threads creating objects at
// once under OS locking.
class SoftToken : public SoftTokenTest {
 protected:
  CK_TOKEN_INFO TokenInfo() {
    CK_TOKEN_INFO info;
    EXPECT_EQ(F().C_GetTokenInfo(0, &info), CKR_OK);
    return info;
  }
};

TEST_F(SoftToken, FreshStoreHoldsAnInitialisedTokenWithASerialOfItsOwn) {
  const CK_TOKEN_INFO info = TokenInfo();
  const std::string serial(reinterpret_cast<const char *>(info.serialNumber), 16);
  // The 16-byte field holds 12 upper-case hex digits and then blank padding.
  EXPECT_THAT(serial, MatchesRegex("[0-9A-F]{12}    "));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.label), 15), "vexa soft token");
  const CK_FLAGS expected =
      CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
  EXPECT_EQ(info.flags, expected);
  struct stat file;
  ASSERT_EQ(stat(StorePath().c_str(), &file), 0);
  // Only the owner may read or write the store file.
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  // Another store, another serial number.
  const std::filesystem::path first = Folder();
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  const std::filesystem::path second = first.string() + "-second";
  // After C_Finalize the variable points the next C_Initialize at a new folder, whose fresh store
  // must carry a different serial.
  ASSERT_EQ(setenv("VEXA_SOFTTOKEN_DIR", second.c_str(), 1), 0);
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  EXPECT_NE(std::string(reinterpret_cast<const char *>(TokenInfo().serialNumber), 16), serial);
  std::filesystem::remove_all(second);
}

TEST_F(SoftToken, SessionCountsAppearInTheTokenInfo) {
  Open();
  Open(CKF_SERIAL_SESSION);
  const CK_TOKEN_INFO info = TokenInfo();
  // Of the two sessions, only the one opened with the plain CKF_SERIAL_SESSION flag is read-only.
  EXPECT_EQ(info.ulSessionCount, 2u);
  EXPECT_EQ(info.ulRwSessionCount, 1u);
}

TEST_F(SoftToken, WrongPinsLockTheUserPinEvenAcrossARestartUntilTheOfficerUnblocks) {
  CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "1111"), CKR_PIN_INCORRECT);
  // Two wrong user PINs raise CKF_USER_PIN_FINAL_TRY, and the third, counted on after Restart,
  // locks the PIN.
  EXPECT_NE(TokenInfo().flags & CKF_USER_PIN_FINAL_TRY, 0u);
  Restart();
  session = Open();
  EXPECT_EQ(Login(session, CKU_USER, "2222"), CKR_PIN_INCORRECT);
  EXPECT_NE(TokenInfo().flags & CKF_USER_PIN_LOCKED, 0u);
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_PIN_LOCKED);

  // A wrong officer PIN does not stop the right one, and the officer's C_InitPIN sets a new 5-byte
  // user PIN that clears the lock and the count after Restart.
  EXPECT_EQ(Login(session, CKU_SO, "000000"), CKR_PIN_INCORRECT);
  ASSERT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
  ByteVector pin = Bytes("97531");
  ASSERT_EQ(F().C_InitPIN(session, pin.data(), 5), CKR_OK);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  Restart();
  session = Open();
  EXPECT_EQ(TokenInfo().flags & (CKF_USER_PIN_LOCKED | CKF_USER_PIN_COUNT_LOW), 0u);
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "97531"), CKR_OK);
  // A second login of the same user and a login of the officer while the user is logged in are
  // both refused.
  EXPECT_EQ(Login(session, CKU_USER, "97531"), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
}

TEST_F(SoftToken, ChangedPinsAreKeptAsSaltedDigestsOnly) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  ByteVector oldPin = Bytes(kSoftUserPin), newPin = Bytes("86420913");
  ASSERT_EQ(F().C_SetPIN(session, oldPin.data(), 4, newPin.data(), 8), CKR_OK);
  Restart();
  EXPECT_EQ(Login(Open(), CKU_USER, "86420913"), CKR_OK);
  const ByteVector store = StoreBytes();
  // Neither the new user PIN nor the officer PIN appears as plain bytes anywhere in the file.
  EXPECT_EQ(std::search(store.begin(), store.end(), newPin.begin(), newPin.end()), store.end());
  const ByteVector officer = Bytes(kSoftOfficerPin);
  EXPECT_EQ(std::search(store.begin(), store.end(), officer.begin(), officer.end()), store.end());
}

TEST_F(SoftToken, InitTokenTakesTheCurrentOfficerPinAndWipesEveryObject) {
  CreateData(Open(), "kept?", "1");
  // Every session is closed before C_InitToken.
  ASSERT_EQ(F().C_CloseAllSessions(0), CKR_OK);
  CK_UTF8CHAR label[32];
  // The 32-byte label is blank-padded, as the token info field is.
  std::memset(label, ' ', sizeof label);
  std::memcpy(label, "renewed", 7);
  ByteVector officer = Bytes(kSoftOfficerPin), wrong = Bytes("123456");
  // C_InitToken checks the current officer PIN, so a wrong one is refused before anything is
  // wiped.
  EXPECT_EQ(F().C_InitToken(0, wrong.data(), 6, label), CKR_PIN_INCORRECT);
  ASSERT_EQ(F().C_InitToken(0, officer.data(), 6, label), CKR_OK);
  Restart();
  // After the wipe no object is left, the user PIN is uninitialised and refuses login, and the
  // officer PIN still works, so the officer can set a new user PIN.
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 0u);
  const CK_TOKEN_INFO info = TokenInfo();
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.label), 7), "renewed");
  EXPECT_EQ(info.flags & CKF_USER_PIN_INITIALIZED, 0u);
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_USER_PIN_NOT_INITIALIZED);
  ASSERT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
  ByteVector pin = Bytes(kSoftUserPin);
  ASSERT_EQ(F().C_InitPIN(session, pin.data(), 4), CKR_OK);
}

TEST_F(SoftToken, PrivateObjectsNeedALoggedInUser) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  // The last argument makes the first object private and the second public.
  CreateData(session, "private", "p", true);
  CreateData(session, "public", "q", false);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  Template data;
  data.Number(CKA_CLASS, CKO_DATA);
  // Logged out, only the public object is found, before and after Restart; logging in shows both.
  EXPECT_EQ(Find(session, data).size(), 1u);
  Restart();
  const CK_SESSION_HANDLE again = Open();
  EXPECT_EQ(Find(again, data).size(), 1u);
  ASSERT_EQ(Login(again, CKU_USER, kSoftUserPin), CKR_OK);
  EXPECT_EQ(Find(again, data).size(), 2u);
}

TEST_F(SoftToken, SecretKeyPartsAreSensitive) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(GenerateKeyPair(session, "k", 1024, pub, priv), CKR_OK);
  for (CK_ATTRIBUTE_TYPE type : {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1,
                                 CKA_EXPONENT_2, CKA_COEFFICIENT}) {
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    // Each private part refuses its value, and even a length query gets
    // CK_UNAVAILABLE_INFORMATION.
    EXPECT_EQ(F().C_GetAttributeValue(session, priv, &attribute, 1), CKR_ATTRIBUTE_SENSITIVE)
        << type;
    EXPECT_EQ(attribute.ulValueLen, CK_UNAVAILABLE_INFORMATION);
  }
  // The modulus stays readable: 1024 bits is 128 bytes.
  EXPECT_EQ(Read(session, priv, CKA_MODULUS).size(), 128u);

  // A session key that is not extractable keeps its value.
  Template key = SessionKeyTemplate(ByteVector(16, 7));
  // The key's CKA_VALUE must be refused once CKA_EXTRACTABLE is false.
  key.Flag(CKA_EXTRACTABLE, false);
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  CK_OBJECT_HANDLE secret;
  ASSERT_EQ(F().C_GenerateKey(session, &vendor, key.data(), key.size(), &secret), CKR_OK);
  CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
  EXPECT_EQ(F().C_GetAttributeValue(session, secret, &value, 1), CKR_ATTRIBUTE_SENSITIVE);
}

TEST_F(SoftToken, ConcurrentCallsFromThreadsAreSerialised) {
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  CK_C_INITIALIZE_ARGS args = {};
  // The library is initialised again with OS locking allowed and no mutex callbacks.
  args.flags = CKF_OS_LOCKING_OK;
  ASSERT_EQ(F().C_Initialize(&args), CKR_OK);
  constexpr int kThreads = 4;
  constexpr int kObjects = 10;
  std::vector<std::thread> threads;
  // 4 threads each open a session, create 10 objects and draw random bytes, so 40 objects must
  // exist both after the joins and after Restart. A lost creation or a lost write lowers the
  // count.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const CK_SESSION_HANDLE session = Open();
      for (int i = 0; i < kObjects; ++i) {
        CreateData(session, "t" + std::to_string(t), std::to_string(i));
        ByteVector random(32);
        EXPECT_EQ(F().C_GenerateRandom(session, random.data(), 32), CKR_OK);
      }
      EXPECT_EQ(F().C_CloseSession(session), CKR_OK);
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(Control().CountObjects(nullptr, 0), static_cast<std::size_t>(kThreads * kObjects));
  Restart();
  EXPECT_EQ(Control().CountObjects(nullptr, 0), static_cast<std::size_t>(kThreads * kObjects));
}

}  // namespace
}  // namespace vexa::test
