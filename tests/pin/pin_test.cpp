// VEXA_VerifyPin, VEXA_ChangePin and VEXA_UnblockPin against the test
// module (user PIN "1234", officer PIN "87654321").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "binding/pin_cache.h"
#include "timeline.h"
#include "trace_recorder.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr const char *kPriorCache = "prior";

// Length stops at the first zero byte, so a PIN with a zero inside is passed with its own length,
// as in the cache rules below.
const uint8_t *Bytes(const char *text) { return reinterpret_cast<const uint8_t *>(text); }
uint32_t Length(const char *text) { return static_cast<uint32_t>(std::strlen(text)); }

// Copies exactly the Length() bytes the cache reports. The string compared is therefore as long as
// the cache says it holds, not as far as its text reaches.
std::string Cached() {
  binding::PinCache &pins = binding::Pins();
  return std::string(reinterpret_cast<const char *>(pins.Text()), pins.Length());
}

// Trace lines appear in the expected timelines with this prefix, while module calls appear as bare
// function names.
std::string Traced(const std::string &line) { return "trace:" + line; }
// ResultDump takes a uint32_t, so the CK_RV is narrowed here for building expected trace lines.
std::string Dump(CK_RV rv) { return ResultDump(static_cast<uint32_t>(rv)); }

// Every export here is called with a null handle, and the PIN helpers pass 0 as the second
// argument of VerifyPin and ChangePin.
int32_t Verify(const char *pin) { return VEXA_VerifyPin(nullptr, 0, Bytes(pin), Length(pin)); }
int32_t Change(const char *current, const char *next) {
  return VEXA_ChangePin(nullptr, 0, Bytes(current), Length(current), Bytes(next), Length(next));
}
int32_t Unblock(const char *officer, const char *next) {
  return VEXA_UnblockPin(nullptr, Bytes(officer), Length(officer), Bytes(next), Length(next));
}

// The cache holds a PIN from before each test, so that a failure is seen
// to leave it alone.
class PinTest : public TokenTest {
 protected:
  // The base setup runs first, so the token and records are ready before the prior PIN goes into
  // the cache.
  void SetUp() override {
    TokenTest::SetUp();
    binding::Pins().Store(Bytes(kPriorCache), Length(kPriorCache));
  }
};

// Shared by the timelines of the single tests and of the failure rows, so the start and success
// lines are written once.
const std::string kVerifyStarting = Traced("======>VEXA_VerifyPin starting");
const std::string kVerifySucceed = Traced("======>VEXA_VerifyPin succeed");
const std::string kChangeStarting = Traced("======>VEXA_ChangePin starting");
const std::string kChangeSucceed = Traced("======>VEXA_ChangePin succeed");

TEST_F(PinTest, VerifyPinLogsInAndOutAndCachesThePin) {
  // A verify opens a session, logs in, logs out and closes before the success line. The PIN itself
  // appears as a trace line right after the start line.
  ASSERT_EQ(Verify("1234"), 0);

  EXPECT_THAT(Timeline(), ElementsAre(kVerifyStarting, Traced("1234"), "C_OpenSession", "C_Login",
                                      "C_Logout", "C_CloseSession", kVerifySucceed));
  // Flags 0x6 are CKF_RW_SESSION (0x2) plus CKF_SERIAL_SESSION (0x4).
  EXPECT_THAT(Module().Calls("C_OpenSession"),
              ElementsAre(HasSubstr("(slot=0, flags=0x6, app=null, notify=null)")));
  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("user=CKU_USER, pin[4]=\"1234\"")));
  EXPECT_EQ(Cached(), "1234");
  ExpectCleanModule();
}

// A login answered "already logged in" proves nothing: the library logs out
// and has the token check the PIN.
TEST_F(PinTest, VerifyPinChecksThePinWhenTheUserIsAlreadyLoggedIn) {
  // Only the first C_Login is scripted. The timeline shows the library then logging out and
  // logging in a second time, which the module answers on its own.
  Control().Script("C_Login", 1, CKR_USER_ALREADY_LOGGED_IN, 1);

  ASSERT_EQ(Verify("1234"), 0);

  EXPECT_THAT(Timeline(),
              ElementsAre(kVerifyStarting, Traced("1234"), "C_OpenSession", "C_Login", "C_Logout",
                          "C_Login", "C_Logout", "C_CloseSession", kVerifySucceed));
  EXPECT_THAT(Module().Calls("C_Login"),
              ElementsAre(HasSubstr("pin[4]=\"1234\""), HasSubstr("pin[4]=\"1234\"")));
  EXPECT_EQ(Cached(), "1234");
  ExpectCleanModule();
}

TEST_F(PinTest, VerifyPinRefusesAWrongPinEvenWhenTheUserIsAlreadyLoggedIn) {
  Control().Script("C_Login", 1, CKR_USER_ALREADY_LOGGED_IN, 0);

  // "9999" is not the user PIN, so the unscripted second login is refused with CKR_PIN_INCORRECT.
  // Its failure line comes after the session is closed.
  EXPECT_EQ(Verify("9999"), -19);

  EXPECT_THAT(Timeline(), ElementsAre(kVerifyStarting, Traced("9999"), "C_OpenSession", "C_Login",
                                      "C_Logout", "C_Login", "C_Logout", "C_CloseSession",
                                      Traced("      ------>C_Login"), Dump(CKR_PIN_INCORRECT)));
  EXPECT_EQ(Cached(), kPriorCache);
  ExpectCleanModule();
}

// What the cache holds after a PIN the token accepts.
struct CacheCase {
  const char *name;
  // Built with an explicit length where needed, so the zero byte inside survives.
  std::string pin;  // the bytes passed, possibly with a zero byte inside
  uint32_t length;
  // A printable PIN is shown quoted; one with a zero byte is shown in hex.
  std::string pinShown;  // the PIN as C_Login's journal line shows it
  std::string cached;
};

void PrintTo(const CacheCase &c, std::ostream *os) { *os << c.name; }

class PinCacheRules : public PinTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(PinCacheRules, CacheTheBytesUpToTheLengthAndReadToTheFirstZero) {
  const CacheCase &c = GetParam();
  // With the token scripted to accept, only the library's handling of the bytes and length decides
  // what is cached.
  Control().Script("C_Login", 1, CKR_OK, 0);  // the token accepts whatever it is given

  // c.length is passed rather than the string length, so a zero or shorter length can be tried.
  ASSERT_EQ(VEXA_VerifyPin(nullptr, 0, Bytes(c.pin.c_str()), c.length), 0);

  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr(c.pinShown)));
  EXPECT_EQ(Cached(), c.cached);
}

// Example rows: "123456" with length 4 is sent and cached as "1234". Bytes 0x31 0x32 0x00 0x34 are
// sent whole but cached only as "12". Fifteen bytes is the longest PIN cached here; the too-long
// rows use sixteen.
INSTANTIATE_TEST_SUITE_P(
    Pins, PinCacheRules,
    ::testing::Values(CacheCase{"length_zero", "1234", 0, "pin[0]=\"\"", ""},
                      CacheCase{"zero_byte_inside",
                                std::string("12\0"
                                            "4",
                                            4),
                                4, "pin[4]=0x31320034", "12"},
                      CacheCase{"shorter_length", "123456", 4, "pin[4]=\"1234\"", "1234"},
                      CacheCase{"fifteen_bytes", "123456789012345", 15,
                                "pin[15]=\"123456789012345\"", "123456789012345"}),
    [](const auto &row) { return std::string(row.param.name); });

// Only a failed call leaves the cache; a key operation then still logs in
// with the PIN cached before.
TEST_F(PinTest, FailedVerifyKeepsTheCacheForLaterLogins) {
  ASSERT_EQ(Verify("1234"), 0);
  ASSERT_EQ(Verify("9999"), -19);
  // Clearing the records leaves only the public-key call's login in the journal. Its result is not
  // checked, only the PIN it logs in with.
  ClearRecords();

  uint8_t record[VEXA_PUBLIC_KEY_RECORD_SIZE] = {};
  VEXA_GetPublicKey(nullptr, "k01", 0, record);

  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("pin[4]=\"1234\"")));
}

TEST_F(PinTest, PinCachedBeforeFinalizeServesAfterTheNextInitialize) {
  ASSERT_EQ(Verify("1234"), 0);
  // Finalize and a fresh Bind do not empty the cache: the next login still uses "1234".
  VEXA_Finalize();
  Bind();

  uint8_t record[VEXA_PUBLIC_KEY_RECORD_SIZE] = {};
  VEXA_GetPublicKey(nullptr, "k01", 0, record);

  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("pin[4]=\"1234\"")));
}

// A user PIN the cache cannot hold whole is refused before anything reaches
// the token; the cache stays as it was.
struct TooLong {
  const char *name;
  std::function<int32_t()> call;
  int32_t expected;
  std::vector<std::string> trace;
};

void PrintTo(const TooLong &c, std::ostream *os) { *os << c.name; }

class PinTooLong : public PinTest, public ::testing::WithParamInterface<TooLong> {};

TEST_P(PinTooLong, IsRefusedBeforeTheToken) {
  EXPECT_EQ(GetParam().call(), GetParam().expected);

  // An empty journal means no module function was called at all.
  EXPECT_TRUE(Module().Journal().empty());
  // The unblock export writes no trace line here, unlike the other two, which write only their
  // start line.
  EXPECT_THAT(Trace().Texts(), ElementsAreArray(GetParam().trace));
  EXPECT_EQ(Cached(), kPriorCache);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PinTooLong,
    ::testing::Values(
        TooLong{"VerifyPin",
                [] { return Verify("1234567890123456"); },
                -19,
                {"======>VEXA_VerifyPin starting"}},
        TooLong{"ChangePin",
                [] { return Change("1234", "1234567890123456"); },
                -53,
                {"======>VEXA_ChangePin starting"}},
        TooLong{"UnblockPin", [] { return Unblock("87654321", "1234567890123456"); }, -55, {}}),
    [](const auto &row) { return std::string(row.param.name); });

// PINs that are not cached may be of any length.
TEST_F(PinTest, LongPinsThatAreNotCachedReachTheToken) {
  // The first argument is the user PIN and the second the officer PIN, as the unblock and change
  // calls that follow use them.
  Control().SetPins("1234", "0123456789abcdefghij");
  // The 20-character officer PIN reaches the token, and only the new user PIN "5678" is cached.
  ASSERT_EQ(Unblock("0123456789abcdefghij", "5678"), 0);
  EXPECT_EQ(Cached(), "5678");

  Control().SetPins("0123456789abcdefghijk", "87654321");
  ClearRecords();
  ASSERT_EQ(Change("0123456789abcdefghijk", "4321"), 0);
  // The journal shows the 21-byte current PIN passed whole to C_SetPIN.
  EXPECT_THAT(Module().Calls("C_SetPIN"), ElementsAre(HasSubstr("[21]=\"0123456789abcdefghijk\"")));
  EXPECT_EQ(Cached(), "4321");
}

TEST_F(PinTest, ChangePinSetsTheNewPinAndCachesIt) {
  ASSERT_EQ(Change("1234", "5678"), 0);

  EXPECT_THAT(Timeline(), ElementsAre(kChangeStarting, "C_OpenSession", "C_Login", "C_SetPIN",
                                      "C_Logout", "C_CloseSession", kChangeSucceed));
  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("user=CKU_USER, pin[4]=\"1234\"")));
  EXPECT_THAT(Module().Calls("C_SetPIN"), ElementsAre(HasSubstr("[4]=\"1234\", new[4]=\"5678\"")));
  EXPECT_EQ(Cached(), "5678");
  ExpectCleanModule();
  // The token now takes the new PIN.
  EXPECT_EQ(Verify("5678"), 0);
}

TEST_F(PinTest, UnblockPinSetsANewUserPinAsOfficer) {
  ASSERT_EQ(Unblock("87654321", "2468"), 0);

  // Unblock first closes every session on slot 0, then opens its own and logs in as officer.
  EXPECT_THAT(Timeline(), ElementsAre("C_CloseAllSessions", "C_OpenSession", "C_Login", "C_InitPIN",
                                      "C_Logout", "C_CloseSession"));
  EXPECT_THAT(Module().Calls("C_CloseAllSessions"), ElementsAre(HasSubstr("slot=0")));
  EXPECT_THAT(Module().Calls("C_Login"),
              ElementsAre(HasSubstr("user=CKU_SO, pin[8]=\"87654321\"")));
  EXPECT_THAT(Module().Calls("C_InitPIN"), ElementsAre(HasSubstr("pin[4]=\"2468\"")));
  EXPECT_EQ(Cached(), "2468");
  ExpectCleanModule();
  EXPECT_EQ(Verify("2468"), 0);
}

TEST_F(PinTest, UnblockPinClosesTheApplicationsOtherSessions) {
  CK_SESSION_HANDLE other = 0;
  // A session opened directly through the function list shows that the unblock's
  // C_CloseAllSessions closes sessions the library did not open.
  ASSERT_EQ(Module().Functions().C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &other),
            CKR_OK);

  ASSERT_EQ(Unblock("87654321", "2468"), 0);

  EXPECT_EQ(Control().OpenSessionCount(), 0u);
}

// Every failure row of the three exports, each with two module results:
// the code, the clean-up and the trace lines in order.
struct Row {
  std::string name;
  std::function<int32_t()> call;
  const char *function;
  CK_RV rv;
  int32_t expected;
  std::vector<std::string> timeline;
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

// "_" and the result's number, which names a row's variant.
std::string Suffix(CK_RV rv) {
  std::string suffix = "_";
  suffix += std::to_string(rv);
  return suffix;
}

// 5 step rows times 2 results, plus 8 login rows, give 18 rows in all.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (CK_RV rv : {CKR_GENERAL_ERROR, CKR_DEVICE_ERROR}) {
    const std::string suffix = Suffix(rv);
    // The lambdas capture nothing; the result differs between variants only through the rv field.
    const std::vector<Row> part = {
        {"VerifyPin_OpenSession",
         [] { return Verify("1234"); },
         "C_OpenSession",
         rv,
         -18,
         {kVerifyStarting, Traced("1234"), "C_OpenSession", Traced("      ------>C_OpenSession"),
          Dump(rv)}},
        {"ChangePin_OpenSession",
         [] { return Change("1234", "5678"); },
         "C_OpenSession",
         rv,
         -52,
         {kChangeStarting, "C_OpenSession", Traced("------>C_OpenSession"), Dump(rv)}},
        // The failure line of C_SetPIN follows the clean-up.
        {"ChangePin_SetPIN",
         [] { return Change("1234", "5678"); },
         "C_SetPIN",
         rv,
         -53,
         {kChangeStarting, "C_OpenSession", "C_Login", "C_SetPIN", "C_Logout", "C_CloseSession",
          Traced("------>C_SetPIN"), Dump(rv)}},
        {"UnblockPin_OpenSession",
         [] { return Unblock("87654321", "2468"); },
         "C_OpenSession",
         rv,
         -54,
         {"C_CloseAllSessions", "C_OpenSession"}},
        {"UnblockPin_InitPIN",
         [] { return Unblock("87654321", "2468"); },
         "C_InitPIN",
         rv,
         -55,
         {"C_CloseAllSessions", "C_OpenSession", "C_Login", "C_InitPIN", "C_Logout",
          "C_CloseSession"}},
    };
    // Each row is taken by value so its name can be extended before it is moved into the list.
    for (Row row : part) {
      row.name += suffix;
      rows.push_back(std::move(row));
    }
  }
  // Refused logins, each with two results; "already logged in" is a refusal
  // for VEXA_ChangePin and VEXA_UnblockPin.
  for (CK_RV rv : {CKR_PIN_INCORRECT, CKR_USER_ALREADY_LOGGED_IN, CKR_PIN_LOCKED}) {
    const std::string suffix = Suffix(rv);
    // A verify treats "already logged in" by logging out and retrying, as tested above, so it has
    // no refusal row for that result.
    if (rv != CKR_USER_ALREADY_LOGGED_IN) {
      rows.push_back({"VerifyPin_Login" + suffix,
                      [] { return Verify("1234"); },
                      "C_Login",
                      rv,
                      -19,
                      {kVerifyStarting, Traced("1234"), "C_OpenSession", "C_Login", "C_Logout",
                       "C_CloseSession", Traced("      ------>C_Login"), Dump(rv)}});
    }
    // Its failure line precedes the clean-up.
    rows.push_back({"ChangePin_Login" + suffix,
                    [] { return Change("1234", "5678"); },
                    "C_Login",
                    rv,
                    -53,
                    {kChangeStarting, "C_OpenSession", "C_Login", Traced("------>C_Login"),
                     Dump(rv), "C_Logout", "C_CloseSession"}});
    rows.push_back(
        {"UnblockPin_Login" + suffix,
         [] { return Unblock("87654321", "2468"); },
         "C_Login",
         rv,
         54,
         {"C_CloseAllSessions", "C_OpenSession", "C_Login", "C_Logout", "C_CloseSession"}});
  }
  return rows;
}

class PinFailureRows : public PinTest, public ::testing::WithParamInterface<Row> {};

TEST_P(PinFailureRows, ReturnTheStepCodeAndKeepTheCache) {
  const Row &row = GetParam();
  // Only the first call of the named function is made to fail.
  Control().Script(row.function, 1, row.rv, 0);

  EXPECT_EQ(row.call(), row.expected);

  // Sessions and login state are checked before the timeline, so a leak shows even when the order
  // of the lines also differs.
  ExpectCleanModule();
  EXPECT_THAT(Timeline(), ElementsAreArray(row.timeline));
  EXPECT_EQ(Cached(), kPriorCache);
}

// Row names are unique through their result suffix, which gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Rows, PinFailureRows, ::testing::ValuesIn(Rows()),
                         [](const auto &row) { return row.param.name; });

// Unbound, each export returns its C_OpenSession code.
TEST_F(PinTest, UnboundExportsReturnTheirOpenSessionCodes) {
  // After Finalize the library is unbound. Each export then gives the same code as its
  // C_OpenSession failure row and leaves the cache alone.
  VEXA_Finalize();
  ClearRecords();

  EXPECT_EQ(Verify("1234"), -18);
  EXPECT_EQ(Change("1234", "5678"), -52);
  EXPECT_EQ(Unblock("87654321", "2468"), -54);
  EXPECT_EQ(Cached(), kPriorCache);
}

}  // namespace
}  // namespace vexa::test
