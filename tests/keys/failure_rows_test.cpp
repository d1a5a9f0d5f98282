// Every failure row of the key operations: the module is made to fail one
// call (each row with two different results), and the export must return
// the row's code, leave no session open and nobody logged in, and show the
// row's calls and trace lines in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "binding/template.h"
#include "key_token_test.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAreArray;

struct Row {
  std::string name;
  std::function<int32_t()> call;
  const char *function;
  unsigned nth;
  CK_RV rv;
  int32_t expected;
  std::vector<std::string> timeline;
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

// Twenty bytes of input for Sign and PublicEncrypt; their dump is also one of the trace lines
// expected from VEXA_Sign.
const Bytes kData20 = Pattern(20, 0x90);
const std::string kOtherId = "nokey";

// The record starts zeroed, but only the return code leaves this helper, so rows compare codes and
// timelines, never record contents.
int32_t GetPublicKey(const char *id) {
  uint8_t record[kPublicRecordSize] = {};
  return VEXA_GetPublicKey(nullptr, id, 0, record);
}

// The length starts at the buffer's capacity, 256 bytes, and is passed by address alongside the
// signature buffer.
int32_t Sign(const char *id) {
  uint8_t signature[256];
  uint32_t length = sizeof signature;
  return VEXA_Sign(nullptr, id, 0, kData20.data(), static_cast<uint32_t>(kData20.size()), signature,
                   &length);
}

// With the caller's record of a 1024-bit key, or (withRecord false) the token's keys.
int32_t PublicEncrypt(bool withRecord) {
  // A 1024-bit key has a 128-byte modulus. With withRecord false a null record is passed, so the
  // export must read the key from the token first; that is why the token rows begin with
  // kReadPublicKey.
  const Bytes record = PublicRecord(1024, Pattern(128, 0xC1), {0x01, 0x00, 0x01});
  uint8_t output[256];
  uint32_t length = sizeof output;
  return VEXA_PublicEncrypt(nullptr, kKeyId, 0, withRecord ? record.data() : nullptr,
                            kData20.data(), static_cast<uint32_t>(kData20.size()), output, &length);
}

int32_t PrivateDecrypt(const char *id) {
  // 128 bytes of input, the length of a 1024-bit modulus, so a failure can only come from the
  // scripted call.
  const Bytes input = Pattern(128, 0x85);
  uint8_t output[256];
  uint32_t length = sizeof output;
  return VEXA_PrivateDecrypt(nullptr, id, 0, input.data(), static_cast<uint32_t>(input.size()),
                             output, &length);
}

// The record is not const because the export writes into it (key_pairs_test shows the bits field
// being set).
int32_t SetKeyPair() {
  Bytes record = ImportRecord(1024);
  return VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data());
}

// The search for the key a new pair replaces; it is destroyed only once the
// new pair is made.
const std::vector<std::string> kPriorSearch = {"C_FindObjectsInit", "C_FindObjects",
                                               "C_FindObjectsFinal"};

// Each row's timeline is the calls reached up to the failing one. Every failure after the login
// ends with kEnd, so the session is left and closed. A failed C_OpenSession shows that call alone,
// since nothing needs undoing. The codes run from -5 to -8, one per step. A failed C_FindObjects
// still shows the whole of kSearch, so the search is finished before the clean-up.
std::vector<Row> GetPublicKeyRows(CK_RV rv) {
  auto call = [] { return GetPublicKey(kKeyId); };
  return {
      {"GetPublicKey_OpenSession", call, "C_OpenSession", 1, rv, -5, {"C_OpenSession"}},
      {"GetPublicKey_FindObjectsInit", call, "C_FindObjectsInit", 1, rv, -6,
       Concat({kOpenAndLogin, {"C_FindObjectsInit"}, kEnd})},
      {"GetPublicKey_FindObjects", call, "C_FindObjects", 1, rv, -7,
       Concat({kOpenAndLogin, kSearch, kEnd})},
      {"GetPublicKey_GetAttributeValue", call, "C_GetAttributeValue", 1, rv, -8,
       Concat({kOpenAndLogin, kSearch, {"C_GetAttributeValue"}, kEnd})},
  };
}

// VEXA_Sign also writes trace lines. The start lines come before any module call, and each failure
// adds a line naming the function followed by a dump of its result. That line comes right after
// the failing call, or after the clean-up for C_Sign.
std::vector<Row> SignRows(CK_RV rv, CK_RV loginRv) {
  auto call = [] { return Sign(kKeyId); };
  const std::vector<std::string> start = {Traced("======>VEXA_Sign starting"), Traced(kKeyId),
                                          Traced("      ======>CKM_RSA_PKCS"), Dump(kData20)};
  return {
      {"Sign_OpenSession", call, "C_OpenSession", 1, rv, -13,
       Concat({start, {"C_OpenSession", Traced("      ------>C_OpenSession"), Dump(rv)}})},
      // A refused login: closed without logout, traced after the close, its result returned.
      {"Sign_Login", call, "C_Login", 1, loginRv, static_cast<int32_t>(loginRv),
       Concat({start,
               kOpenAndLogin,
               {"C_CloseSession", Traced("      ------>C_Login"), Dump(loginRv)}})},
      {"Sign_FindObjectsInit", call, "C_FindObjectsInit", 1, rv, -14,
       Concat({start,
               kOpenAndLogin,
               {"C_FindObjectsInit", Traced("      ------>C_FindObjectsInit"), Dump(rv)},
               kEnd})},
      {"Sign_FindObjects", call, "C_FindObjects", 1, rv, -15,
       Concat({start,
               kOpenAndLogin,
               kSearch,
               {Traced("      ------>C_FindObjectsFinal"), Dump(rv)},
               kEnd})},
      {"Sign_SignInit", call, "C_SignInit", 1, rv, -16,
       Concat({start,
               kOpenAndLogin,
               kSearch,
               {"C_SignInit", Traced("      ------>C_SignInit"), Dump(rv)},
               kEnd})},
      // The failure line of C_Sign follows the clean-up.
      {"Sign_Sign", call, "C_Sign", 1, rv, -17,
       Concat({start,
               kOpenAndLogin,
               kSearch,
               {"C_SignInit", "C_Sign"},
               kEnd,
               {Traced("      ------>C_Sign"), Dump(rv)}})},
  };
}

// The record path creates a temporary key object, so its steps are C_CreateObject (-25),
// C_EncryptInit (-27) and C_Encrypt (-28). The token path shares those codes for its own steps,
// but a failed search there gives -26. Its preliminary read runs in a session of its own and fails
// with -22. The calls that read already made (C_OpenSession, C_FindObjectsInit, C_FindObjects) are
// therefore scripted to fail on their second occurrence, nth 2. C_EncryptInit and C_Encrypt keep
// nth 1 because the read never makes them.
std::vector<Row> PublicEncryptRows(CK_RV rv) {
  auto withRecord = [] { return PublicEncrypt(true); };
  auto fromToken = [] { return PublicEncrypt(false); };
  return {
      {"PublicEncrypt_Record_OpenSession",
       withRecord,
       "C_OpenSession",
       1,
       rv,
       -24,
       {"C_OpenSession"}},
      {"PublicEncrypt_Record_CreateObject", withRecord, "C_CreateObject", 1, rv, -25,
       Concat({kOpenAndLogin, {"C_CreateObject"}, kEnd})},
      // The temporary key is left to the end of its session.
      {"PublicEncrypt_Record_EncryptInit", withRecord, "C_EncryptInit", 1, rv, -27,
       Concat({kOpenAndLogin, {"C_CreateObject", "C_EncryptInit"}, kEnd})},
      {"PublicEncrypt_Record_Encrypt", withRecord, "C_Encrypt", 1, rv, -28,
       Concat({kOpenAndLogin,
               {"C_CreateObject", "C_EncryptInit", "C_Encrypt", "C_DestroyObject"},
               kEnd})},
      {"PublicEncrypt_Token_GetPublicKey", fromToken, "C_GetAttributeValue", 1, rv, -22,
       Concat({kOpenAndLogin, kSearch, {"C_GetAttributeValue"}, kEnd})},
      {"PublicEncrypt_Token_OpenSession", fromToken, "C_OpenSession", 2, rv, -24,
       Concat({kReadPublicKey, {"C_OpenSession"}})},
      {"PublicEncrypt_Token_FindObjectsInit", fromToken, "C_FindObjectsInit", 2, rv, -25,
       Concat({kReadPublicKey, kOpenAndLogin, {"C_FindObjectsInit"}, kEnd})},
      {"PublicEncrypt_Token_FindObjects", fromToken, "C_FindObjects", 2, rv, -26,
       Concat({kReadPublicKey, kOpenAndLogin, kSearch, kEnd})},
      {"PublicEncrypt_Token_EncryptInit", fromToken, "C_EncryptInit", 1, rv, -27,
       Concat({kReadPublicKey, kOpenAndLogin, kSearch, {"C_EncryptInit"}, kEnd})},
      {"PublicEncrypt_Token_Encrypt", fromToken, "C_Encrypt", 1, rv, -28,
       Concat({kReadPublicKey, kOpenAndLogin, kSearch, {"C_EncryptInit", "C_Encrypt"}, kEnd})},
  };
}

// The first row fails the first C_OpenSession, which belongs to the preliminary public-key read,
// so its code is the read's -29 rather than the -30 of the decryption's own session.
std::vector<Row> PrivateDecryptRows(CK_RV rv) {
  auto call = [] { return PrivateDecrypt(kKeyId); };
  return {
      {"PrivateDecrypt_GetPublicKey", call, "C_OpenSession", 1, rv, -29, {"C_OpenSession"}},
      {"PrivateDecrypt_OpenSession", call, "C_OpenSession", 2, rv, -30,
       Concat({kReadPublicKey, {"C_OpenSession"}})},
      {"PrivateDecrypt_FindObjectsInit", call, "C_FindObjectsInit", 2, rv, -31,
       Concat({kReadPublicKey, kOpenAndLogin, {"C_FindObjectsInit"}, kEnd})},
      {"PrivateDecrypt_FindObjects", call, "C_FindObjects", 2, rv, -32,
       Concat({kReadPublicKey, kOpenAndLogin, kSearch, kEnd})},
      {"PrivateDecrypt_DecryptInit", call, "C_DecryptInit", 1, rv, -33,
       Concat({kReadPublicKey, kOpenAndLogin, kSearch, {"C_DecryptInit"}, kEnd})},
      {"PrivateDecrypt_Decrypt", call, "C_Decrypt", 1, rv, -34,
       Concat({kReadPublicKey, kOpenAndLogin, kSearch, {"C_DecryptInit", "C_Decrypt"}, kEnd})},
  };
}

// GenerateKeyPair's failure shows kPriorSearch but no C_DestroyObject, because the prior key is
// destroyed only after the new pair exists. Unlike Sign, a refused SetKeyPair login returns the
// fixed -58. DeleteKey never logs in, so its failed C_FindObjectsInit is followed directly by
// C_CloseSession.
std::vector<Row> KeyPairRows(CK_RV rv, CK_RV loginRv) {
  auto generate = [] { return VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024); };
  auto set = [] { return SetKeyPair(); };
  auto remove = [] { return VEXA_DeleteKey(nullptr, kKeyId); };
  return {
      {"GenerateKeyPair_OpenSession", generate, "C_OpenSession", 1, rv, -58, {"C_OpenSession"}},
      {"GenerateKeyPair_GenerateKeyPair", generate, "C_GenerateKeyPair", 1, rv, -59,
       Concat({kOpenAndLogin, kPriorSearch, {"C_GenerateKeyPair"}, kEnd})},
      {"SetKeyPair_OpenSession", set, "C_OpenSession", 1, rv, -58, {"C_OpenSession"}},
      // A refused login closes the session without logout.
      {"SetKeyPair_Login", set, "C_Login", 1, loginRv, -58,
       Concat({kOpenAndLogin, {"C_CloseSession"}})},
      {"SetKeyPair_CreateObject", set, "C_CreateObject", 1, rv, -59,
       Concat({kOpenAndLogin, kPriorSearch, {"C_CreateObject"}, kEnd})},
      {"DeleteKey_OpenSession", remove, "C_OpenSession", 1, rv, -44, {"C_OpenSession"}},
      {"DeleteKey_FindObjectsInit",
       remove,
       "C_FindObjectsInit",
       1,
       rv,
       -45,
       {"C_OpenSession", "C_FindObjectsInit", "C_CloseSession"}},
  };
}

// Two passes run with different module results. Each name gets the numeric result of its scripted
// call, and gtest needs distinct test names. With the PKCS#11 values this gives, for example,
// GetPublicKey_OpenSession_5 and GetPublicKey_OpenSession_48, or Sign_Login_160 for
// CKR_PIN_INCORRECT.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  const struct {
    CK_RV rv;
    CK_RV loginRv;
  } results[] = {{CKR_GENERAL_ERROR, CKR_PIN_INCORRECT}, {CKR_DEVICE_ERROR, CKR_PIN_LOCKED}};
  for (const auto &[rv, loginRv] : results) {
    // part is taken by value because initializer_list elements are const; the copy is what lets
    // each row be moved out below.
    for (auto part : {GetPublicKeyRows(rv), SignRows(rv, loginRv), PublicEncryptRows(rv),
                      PrivateDecryptRows(rv), KeyPairRows(rv, loginRv)}) {
      for (Row &row : part) {
        row.name += '_';
        row.name += std::to_string(row.rv);
        rows.push_back(std::move(row));
      }
    }
  }
  // VEXA_SetKeyPair refuses a login that the module answers "already logged in".
  for (Row row : KeyPairRows(CKR_GENERAL_ERROR, CKR_USER_ALREADY_LOGGED_IN)) {
    // The other rows of this pass would repeat the first pass's CKR_GENERAL_ERROR names; the kept
    // row gets a word suffix instead of a number.
    if (row.name != "SetKeyPair_Login") continue;
    row.name += "_AlreadyLoggedIn";
    rows.push_back(std::move(row));
  }
  return rows;
}

// The token also holds a public-key object "k01", which VEXA_PublicEncrypt
// without a record uses.
class KeyFailureRows : public KeyTokenTest, public ::testing::WithParamInterface<Row> {
 protected:
  // ClearRecords runs after AddKey, so that Timeline() holds only what the export itself does.
  void SetUp() override {
    KeyTokenTest::SetUp();
    AddKey(CKO_PUBLIC_KEY, kKeyId, modulus_, exponent_);
    ClearRecords();
  }
};

TEST_P(KeyFailureRows, ReturnTheStepCodeAfterTheirCleanUp) {
  const Row &row = GetParam();
  // The failure is scripted before the call. row.nth picks which occurrence of row.function gets
  // row.rv.
  Control().Script(row.function, row.nth, row.rv, 0);

  EXPECT_EQ(row.call(), row.expected);

  // Checked for every row, whichever step failed: no session is left open and nobody is logged in.
  ExpectCleanModule();
  EXPECT_THAT(Timeline(), ElementsAreArray(row.timeline));
  // No temporary key object outlives the call.
  const CK_BBOOL sessionObject = CK_FALSE;
  const CK_ATTRIBUTE temporary[] = {
      binding::Attribute::Flag(CKA_TOKEN, sessionObject),
  };
  // The one-attribute template counts every object whose CKA_TOKEN is false, that is, every
  // session object. This is mainly what catches the temporary key of the record path.
  EXPECT_EQ(Control().CountObjects(temporary, binding::CountOf(temporary)), 0u);
}

// The name generator relies on Rows() having made every name unique.
INSTANTIATE_TEST_SUITE_P(Rows, KeyFailureRows, ::testing::ValuesIn(Rows()),
                         [](const auto &row) { return row.param.name; });

// A search that succeeds without a find fails like a failed search.
struct NotFound {
  std::string name;
  std::function<int32_t()> call;
  int32_t expected;
  std::vector<std::string> timeline;
};

void PrintTo(const NotFound &row, std::ostream *os) { *os << row.name; }

std::vector<NotFound> NotFoundRows() {
  return {
      {"GetPublicKey", [] { return GetPublicKey("nokey"); }, -7,
       Concat({kOpenAndLogin, kSearch, kEnd})},
      // The failure line names C_FindObjectsFinal and dumps the result of C_FindObjects: 0.
      {"Sign", [] { return Sign("nokey"); }, -15,
       Concat({{Traced("======>VEXA_Sign starting"), Traced("nokey"),
                Traced("      ======>CKM_RSA_PKCS"), Dump(kData20)},
               kOpenAndLogin,
               kSearch,
               {Traced("      ------>C_FindObjectsFinal"), Dump(CKR_OK)},
               kEnd})},
      // Without a record the public half comes from the private key first.
      {"PublicEncrypt_NoPrivateKey",
       [] {
         // 20 is kData20's size written out, so this call matches the Sign and PublicEncrypt
         // helpers apart from the identifier.
         uint8_t output[256];
         uint32_t length = sizeof output;
         return VEXA_PublicEncrypt(nullptr, "nokey", 0, nullptr, kData20.data(), 20, output,
                                   &length);
       },
       -22, Concat({kOpenAndLogin, kSearch, kEnd})},
      // The key pairs made by the library leave no public-key object.
      {"PublicEncrypt_NoPublicKeyObject", [] { return PublicEncrypt(false); }, -26,
       Concat({kReadPublicKey, kOpenAndLogin, kSearch, kEnd})},
      // The preliminary read fails first: -29, not -32.
      {"PrivateDecrypt", [] { return PrivateDecrypt("nokey"); }, -29,
       Concat({kOpenAndLogin, kSearch, kEnd})},
  };
}

// This fixture lacks KeyFailureRows's extra public-key object. That is why
// PublicEncrypt_NoPublicKeyObject reads the public half successfully and then finds nothing to
// encrypt with.
class KeyNotFound : public KeyTokenTest, public ::testing::WithParamInterface<NotFound> {};

TEST_P(KeyNotFound, FailsAtTheSearch) {
  const NotFound &row = GetParam();
  EXPECT_EQ(row.call(), row.expected);
  ExpectCleanModule();
  EXPECT_THAT(Timeline(), ElementsAreArray(row.timeline));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyNotFound, ::testing::ValuesIn(NotFoundRows()),
                         [](const auto &row) { return row.param.name; });

// Unbound, each export returns its C_OpenSession code; the operations that
// first read the public half return the code of that read.
TEST_F(KeyTokenTest, UnboundExportsReturnTheirOpenSessionCodes) {
  // After VEXA_Finalize no module is bound. The records are cleared so the empty Journal at the
  // end proves that no export reached the module.
  VEXA_Finalize();
  ClearRecords();

  EXPECT_EQ(GetPublicKey(kKeyId), -5);
  EXPECT_EQ(Sign(kKeyId), -13);
  EXPECT_EQ(PublicEncrypt(true), -24);
  // This is -22 rather than -24 because, without a record, the public-key read is attempted first.
  EXPECT_EQ(PublicEncrypt(false), -22);
  EXPECT_EQ(PrivateDecrypt(kKeyId), -29);
  EXPECT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), -58);
  EXPECT_EQ(SetKeyPair(), -58);
  EXPECT_EQ(VEXA_DeleteKey(nullptr, kKeyId), -44);
  EXPECT_TRUE(Module().Journal().empty());
}

}  // namespace
}  // namespace vexa::test
