// VEXA_Encrypt, VEXA_Decrypt, VEXA_GenerateRandomBytes,
// VEXA_GenerateSessionKey and VEXA_GetICSN against the scriptable test
// module: templates, call orders, failure rows and the delegation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "failure_rows.h"
#include "module_under_test.h"
#include "timeline.h"
#include "trace_recorder.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// These sixteen bytes reappear as CKA_VALUE in kSecretKeyTemplate below, so a change to one needs
// the same change to the other.
const uint8_t kSessionKey[VEXA_SESSION_KEY_SIZE] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
// Every byte is printable, so the module's journal shows the input as quoted text, "sixteen
// bytes...", which the run-call check matches.
const uint8_t kInput[16] = {'s', 'i', 'x', 't', 'e', 'e', 'n', ' ',
                            'b', 'y', 't', 'e', 's', '.', '.', '.'};

// These buffers are shared by every test in the file; Run resets outputLength before each call so
// that an earlier call's written length never shrinks the room, which the journal must show as 64.
uint8_t output[64];
uint32_t outputLength;

using CipherExport = decltype(&VEXA_Encrypt);

// VEXA_Encrypt and VEXA_Decrypt share one signature (CipherExport), so both directions pass
// through here with the same key, input and 64-byte buffer.
int32_t Run(CipherExport cipher) {
  outputLength = sizeof output;
  return cipher(nullptr, 0, 0, kSessionKey, 0, kInput, sizeof kInput, output, &outputLength);
}
int32_t Encrypt() { return Run(VEXA_Encrypt); }
int32_t Decrypt() { return Run(VEXA_Decrypt); }

// Random and SessionKey use the same 32-byte buffer and length, so their timelines can be compared
// entry for entry in the delegation test.
uint8_t randomBytes[32];
int32_t Random() { return VEXA_GenerateRandomBytes(nullptr, randomBytes, sizeof randomBytes); }
int32_t SessionKey() { return VEXA_GenerateSessionKey(nullptr, randomBytes, sizeof randomBytes); }

uint8_t icsn[VEXA_ICSN_SIZE];
int32_t Icsn() { return VEXA_GetICSN(nullptr, icsn); }

// The vendor cipher as the journal names it, and its key type as a number.
const std::string kVendorMechanism = "mechanism=0x80000021, param[0]=null";
// The key type number matches the vendor mechanism number, and CKA_TOKEN is false, so the
// generated key is a session object that the call must destroy itself.
const std::string kSecretKeyTemplate =
    "template=[" + NumberAttribute("CKA_CLASS", CKO_SECRET_KEY) + ", " +
    NumberAttribute("CKA_KEY_TYPE", 0x80000021UL) +
    ", CKA_TOKEN[1]=false, CKA_PRIVATE[1]=true, CKA_ENCRYPT[1]=true, CKA_DECRYPT[1]=true, "
    "CKA_VALUE[16]=0x00112233445566778899aabbccddeeff, " +
    NumberAttribute("CKA_VALUE_LEN", 16) + "]";

// Counts through the control interface rather than a session, so it needs no session of its own
// after the export has closed its session.
size_t SecretKeys(const VexaModuleControl &control) {
  CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &secret, sizeof secret}};
  return control.CountObjects(search, 1);
}

class CipherTest : public TokenTest {};

// The init and run names are module functions; each test checks them against the journal, and each
// direction has its own pair.
struct Direction {
  const char *name;
  int32_t (*call)();
  const char *init;
  const char *run;
};

// Makes gtest print a parameter by its name.
void PrintTo(const Direction &direction, std::ostream *out) { *out << direction.name; }

class CipherDirectionTest : public CipherTest, public ::testing::WithParamInterface<Direction> {};

TEST_P(CipherDirectionTest, LoadsTheKeyRunsOnceAndDestroysTheKey) {
  const Direction &direction = GetParam();

  EXPECT_EQ(direction.call(), 0);

  // The key is generated after the session opens and destroyed before it closes, with exactly one
  // init and one run call between.
  EXPECT_THAT(Timeline(), ElementsAre("C_OpenSession", "C_GenerateKey", direction.init,
                                      direction.run, "C_DestroyObject", "C_CloseSession"));
  // 0x6 is CKF_SERIAL_SESSION | CKF_RW_SESSION.
  EXPECT_THAT(Module().Calls("C_OpenSession"),
              ElementsAre(StartsWith("C_OpenSession(slot=0, flags=0x6, app=null, notify=null)")));
  EXPECT_THAT(Module().Calls("C_GenerateKey"),
              ElementsAre(HasSubstr(kVendorMechanism + ", " + kSecretKeyTemplate + ")")));
  EXPECT_THAT(Module().Calls(direction.init), ElementsAre(HasSubstr(kVendorMechanism)));
  // The caller's data, buffer and room reach the module unchanged.
  EXPECT_THAT(Module().Calls(direction.run), ElementsAre(HasSubstr("[16]=\"sixteen bytes...\", ")));
  EXPECT_THAT(Module().Calls(direction.run), ElementsAre(HasSubstr("room=64)")));
  EXPECT_EQ(SecretKeys(Control()), 0u);
  EXPECT_THAT(Module().Calls("C_Login"), IsEmpty());
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(
    Directions, CipherDirectionTest,
    ::testing::Values(Direction{"Encrypt", Encrypt, "C_EncryptInit", "C_Encrypt"},
                      Direction{"Decrypt", Decrypt, "C_DecryptInit", "C_Decrypt"}),
    [](const auto &param) { return std::string(param.param.name); });

// Unlike the cipher exports, this one writes trace lines to the timeline, and these bracket its
// module calls.
TEST_F(CipherTest, RandomBytesGoToTheModuleWithTheCallersLength) {
  EXPECT_EQ(Random(), 0);

  EXPECT_THAT(Timeline(), ElementsAre("trace:======>VEXA_GenerateRandomBytes starting",
                                      "C_OpenSession", "C_GenerateRandom", "C_CloseSession",
                                      "trace:======>VEXA_GenerateRandomBytes succeed"));
  EXPECT_THAT(Module().Calls("C_GenerateRandom"), ElementsAre(HasSubstr("random=buf, length=32)")));
  ExpectCleanModule();
}

TEST_F(CipherTest, GenerateSessionKeyIsGenerateRandomBytesUnderAnotherName) {
  EXPECT_EQ(SessionKey(), 0);
  // The delegated timeline still names VEXA_GenerateRandomBytes in its trace lines, so after the
  // clear a direct Random() call must produce the same entries.
  const auto delegated = Timeline();
  ClearRecords();

  EXPECT_EQ(Random(), 0);

  EXPECT_EQ(Timeline(), delegated);
}

TEST_F(CipherTest, SerialNumberNeedsNoSession) {
  EXPECT_EQ(Icsn(), 0);

  // No session is opened: the serial number comes from the token information alone.
  EXPECT_THAT(Timeline(), ElementsAre("C_GetTokenInfo"));
  EXPECT_THAT(Module().Calls("C_GetTokenInfo"), ElementsAre(StartsWith("C_GetTokenInfo(slot=0")));
}

TEST_F(CipherTest, WhileUnboundEachReturnsItsOpenSessionCodeAndCallsNothing) {
  VEXA_Finalize();
  ClearRecords();

  // Each export's code matches its C_OpenSession failure row; an empty journal shows the export
  // stopped before reaching the module.
  EXPECT_EQ(Encrypt(), -57);
  EXPECT_EQ(Decrypt(), -63);
  EXPECT_EQ(Random(), -43);
  EXPECT_EQ(SessionKey(), -43);
  EXPECT_EQ(Icsn(), -56);

  EXPECT_THAT(Module().Journal(), IsEmpty());
}

// The failure rows.

const std::vector<std::string> kRandomStart = {"trace:======>VEXA_GenerateRandomBytes starting"};

// For each result in kRowResults this builds 13 rows: four per cipher direction, two per random
// export, and one for GetICSN. Each cipher row expects codes[i] for the i-th failing step, so a
// failing C_EncryptInit gives -61.
std::vector<FailureRow> CipherRows() {
  std::vector<FailureRow> rows;
  for (CK_RV rv : kRowResults) {
    for (const auto &[name, call, init, run, codes] :
         {std::tuple{"Encrypt", &Encrypt, "C_EncryptInit", "C_Encrypt",
                     std::array{-57, -60, -61, -62}},
          std::tuple{"Decrypt", &Decrypt, "C_DecryptInit", "C_Decrypt",
                     std::array{-63, -64, -65, -66}}}) {
      const std::string prefix = std::string(name) + "_";
      rows.push_back(
          {prefix + "C_OpenSession", call, "C_OpenSession", 1, rv, codes[0], {"C_OpenSession"}});
      // A failed key generation leaves no key to destroy, but the session is still closed.
      rows.push_back({prefix + "C_GenerateKey",
                      call,
                      "C_GenerateKey",
                      1,
                      rv,
                      codes[1],
                      {"C_OpenSession", "C_GenerateKey", "C_CloseSession"}});
      // Once the key exists, a later failure still destroys it before the session closes.
      rows.push_back(
          {prefix + init,
           call,
           init,
           1,
           rv,
           codes[2],
           {"C_OpenSession", "C_GenerateKey", init, "C_DestroyObject", "C_CloseSession"}});
      rows.push_back(
          {prefix + run,
           call,
           run,
           1,
           rv,
           codes[3],
           {"C_OpenSession", "C_GenerateKey", init, run, "C_DestroyObject", "C_CloseSession"}});
    }
    for (auto [name, call] : {std::pair{"GenerateRandomBytes", &Random},
                              std::pair{"GenerateSessionKey", &SessionKey}}) {
      // When the session fails to open, the timeline ends there, with no trace line for success.
      rows.push_back({std::string(name) + "_C_OpenSession", call, "C_OpenSession", 1, rv, -43,
                      Steps({kRandomStart, {"C_OpenSession"}})});
      // The failed generation is traced without a dump.
      rows.push_back({std::string(name) + "_C_GenerateRandom", call, "C_GenerateRandom", 1, rv, -6,
                      Steps({kRandomStart,
                             {"C_OpenSession", "C_GenerateRandom", "C_CloseSession",
                              "trace:      ------>C_GenerateRandom"}})});
    }
    rows.push_back(
        {"GetICSN_C_GetTokenInfo", Icsn, "C_GetTokenInfo", 1, rv, -56, {"C_GetTokenInfo"}});
  }
  return rows;
}

class CipherFailureTest : public FailureRowTest {};

// The key check holds on every row, including the rows where the failure came after the key was
// made.
TEST_P(CipherFailureTest, ReturnsTheStepCodeAndLeavesNoKeyBehind) {
  RunRow();
  EXPECT_EQ(SecretKeys(Control()), 0u) << "the temporary key object must be gone";
}

INSTANTIATE_TEST_SUITE_P(Rows, CipherFailureTest, ::testing::ValuesIn(CipherRows()), RowName);

TEST_F(CipherTest, FailedSerialNumberLeavesTheCallersBytes) {
  Control().Script("C_GetTokenInfo", 1, CKR_DEVICE_ERROR, 0);
  uint8_t bytes[VEXA_ICSN_SIZE];
  std::fill(std::begin(bytes), std::end(bytes), 0x5a);

  EXPECT_EQ(VEXA_GetICSN(nullptr, bytes), -56);

  // On failure the export leaves the caller's buffer as it was, so every byte keeps the 0x5a fill.
  EXPECT_THAT(bytes, ::testing::Each(0x5a));
}

}  // namespace
}  // namespace vexa::test
