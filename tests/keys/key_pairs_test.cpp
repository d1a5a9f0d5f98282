// VEXA_GenerateKeyPair, VEXA_SetKeyPair and VEXA_DeleteKey against the test
// module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/template.h"
#include "key_token_test.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// This is the template of the search for the key being replaced. Class 3 is CKO_PRIVATE_KEY and
// key type 0 is CKK_RSA, both PKCS#11 values.
const std::string kPriorSearch = "template=[" + NumberAttribute("CKA_CLASS", 3) + ", " +
                                 NumberAttribute("CKA_KEY_TYPE", 0) + ", CKA_ID[3]=\"k01\"]";

using GenerateKeyPairTest = KeyTokenTest;

TEST_F(GenerateKeyPairTest, ReplacesThePrivateKeyAndKeepsNoPublicKey) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  // The first C_DestroyObject removes the prior private key and the second the new pair's public
  // key. When the prior search fails, only one destruction is left (see PriorDeletionFailure).
  EXPECT_THAT(CallNames(),
              ElementsAre("C_OpenSession", "C_Login", "C_FindObjectsInit", "C_FindObjects",
                          "C_FindObjectsFinal", "C_GenerateKeyPair", "C_DestroyObject",
                          "C_DestroyObject", "C_Logout", "C_CloseSession"));
  EXPECT_THAT(Module().Calls("C_FindObjectsInit"), ElementsAre(HasSubstr(kPriorSearch)));
  // With max=1 only one prior key can be found, which ReplacesOnlyTheFirstOfTwoKeys relies on.
  EXPECT_THAT(Module().Calls("C_FindObjects"), ElementsAre(HasSubstr("max=1")));
  const auto generate = Module().Calls("C_GenerateKeyPair");
  ASSERT_EQ(generate.size(), 1u);
  EXPECT_THAT(generate[0], HasSubstr("mechanism=CKM_RSA_PKCS_KEY_PAIR_GEN, param[0]=null"));
  // The public template carries the bit length passed to the export and an exponent fixed at
  // 0x010001. The private template carries neither.
  EXPECT_THAT(
      generate[0],
      HasSubstr("public=[" + NumberAttribute("CKA_CLASS", 2) + ", " +
                NumberAttribute("CKA_KEY_TYPE", 0) +
                ", CKA_ID[3]=\"k01\", CKA_TOKEN[1]=true, CKA_PRIVATE[1]=true, "
                "CKA_MODIFIABLE[1]=true, CKA_DERIVE[1]=false, CKA_LOCAL[1]=false, "
                "CKA_ENCRYPT[1]=true, CKA_VERIFY[1]=true, CKA_VERIFY_RECOVER[1]=true, "
                "CKA_WRAP[1]=true, " +
                NumberAttribute("CKA_MODULUS_BITS", 1024) + ", CKA_PUBLIC_EXPONENT[3]=0x010001]"));
  EXPECT_THAT(generate[0],
              HasSubstr("private=[" + NumberAttribute("CKA_CLASS", 3) + ", " +
                        NumberAttribute("CKA_KEY_TYPE", 0) +
                        ", CKA_ID[3]=\"k01\", CKA_TOKEN[1]=true, CKA_PRIVATE[1]=true, "
                        "CKA_MODIFIABLE[1]=true, CKA_DERIVE[1]=false, CKA_LOCAL[1]=false, "
                        "CKA_SENSITIVE[1]=true, CKA_DECRYPT[1]=true, CKA_SIGN[1]=true, "
                        "CKA_SIGN_RECOVER[1]=true, CKA_UNWRAP[1]=true, CKA_EXTRACTABLE[1]=true, "
                        "CKA_ALWAYS_SENSITIVE[1]=true, CKA_NEVER_EXTRACTABLE[1]=true]"));
  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 1u);
  EXPECT_EQ(CountKeys(CKO_PUBLIC_KEY, kKeyId), 0u);
  ExpectCleanModule();

  // The public half of the new pair is readable.
  uint8_t record[kPublicRecordSize] = {};
  ASSERT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record), 0);
  EXPECT_EQ(Bytes(record, record + 4), kBits1024);
  // The old modulus differing is what shows the pre-existing key was replaced rather than kept.
  EXPECT_NE(std::vector<uint8_t>(record + 132, record + 260), modulus_) << "the old key is gone";
  EXPECT_THAT(std::vector<uint8_t>(record + 513, record + 516), ElementsAre(0x01, 0x00, 0x01));
}

TEST_F(GenerateKeyPairTest, ReplacesOnlyTheFirstOfTwoKeys) {
  AddKey(CKO_PRIVATE_KEY, kKeyId, Pattern(128, 0xD7), exponent_);

  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  // With max=1 one old key survives next to the new one, so there are still two.
  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 2u);
}

TEST_F(GenerateKeyPairTest, A2048BitPairIsMadeButItsPublicHalfDoesNotFitTheRead) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 2048), 0);

  EXPECT_THAT(Module().Calls("C_GenerateKeyPair"),
              ElementsAre(HasSubstr(NumberAttribute("CKA_MODULUS_BITS", 2048))));
  uint8_t record[kPublicRecordSize] = {};
  // The 2048-bit pair is stored, but its 256-byte modulus overflows the read's 128-byte buffer,
  // giving -8.
  EXPECT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record), -8);
}

// The replaced key's search and destruction report nothing: a failed search
// lets the generation go on, a failed destruction leaves its success.
struct PriorFailure {
  const char *name;
  const char *function;
  // The call names expected, in order.
  std::vector<std::string> calls;
};

void PrintTo(const PriorFailure &row, std::ostream *os) { *os << row.name; }

class PriorDeletionFailure : public KeyTokenTest,
                             public ::testing::WithParamInterface<PriorFailure> {};

TEST_P(PriorDeletionFailure, LetsGenerationGoOn) {
  // Only the first call of the named function fails, with CKR_DEVICE_ERROR.
  Control().Script(GetParam().function, 1, CKR_DEVICE_ERROR, 0);

  EXPECT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  EXPECT_THAT(CallNames(), ::testing::ElementsAreArray(GetParam().calls));
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PriorDeletionFailure,
    ::testing::Values(
        // The three search calls run whatever the first returns.
        PriorFailure{
            "FindObjectsInit",
            "C_FindObjectsInit",
            {"C_OpenSession", "C_Login", "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal",
             "C_GenerateKeyPair", "C_DestroyObject", "C_Logout", "C_CloseSession"}},
        PriorFailure{
            "FindObjects",
            "C_FindObjects",
            {"C_OpenSession", "C_Login", "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal",
             "C_GenerateKeyPair", "C_DestroyObject", "C_Logout", "C_CloseSession"}},
        PriorFailure{"DestroyObject",
                     "C_DestroyObject",
                     {"C_OpenSession", "C_Login", "C_FindObjectsInit", "C_FindObjects",
                      "C_FindObjectsFinal", "C_GenerateKeyPair", "C_DestroyObject",
                      "C_DestroyObject", "C_Logout", "C_CloseSession"}}),
    [](const auto &row) { return std::string(row.param.name); });

// Unlike Slice elsewhere, both ends are included: Range(record, 132, 259) yields 128 bytes.
Bytes Range(const std::vector<uint8_t> &record, std::size_t from, std::size_t to) {
  return Bytes(record.begin() + from, record.begin() + to + 1);
}

using SetKeyPairTest = KeyTokenTest;

TEST_F(SetKeyPairTest, ImportsTheFixedRangesAsOnePrivateKey) {
  // The record states 2048 bits, but the export always writes 1024 back into the first four bytes.
  std::vector<uint8_t> record = ImportRecord(2048);

  ASSERT_EQ(VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data()), 0);

  // Only `bits` changes: 1024, little-endian.
  Bytes expected = ImportRecord(2048);
  std::copy(kBits1024.begin(), kBits1024.end(), expected.begin());
  EXPECT_EQ(record, expected);
  // The prior key is searched for before C_CreateObject and destroyed only after it, so a failed
  // import keeps it.
  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_Login", "C_FindObjectsInit",
                                       "C_FindObjects", "C_FindObjectsFinal", "C_CreateObject",
                                       "C_DestroyObject", "C_Logout", "C_CloseSession"));
  EXPECT_THAT(Module().Calls("C_FindObjectsInit"), ElementsAre(HasSubstr(kPriorSearch)));
  // Each sent range ends where its field ends. For example, the private exponent is 644 to 771,
  // 128 bytes, and each prime value is 64 bytes.
  EXPECT_THAT(
      Module().Calls("C_CreateObject"),
      ElementsAre(HasSubstr(
          "template=[" + NumberAttribute("CKA_CLASS", 3) +
          ", CKA_TOKEN[1]=true, CKA_PRIVATE[1]=true, CKA_MODIFIABLE[1]=true, "
          "CKA_LABEL[3]=\"k01\", " +
          NumberAttribute("CKA_KEY_TYPE", 0) +
          ", CKA_ID[3]=\"k01\", CKA_START_DATE[0]=null, CKA_END_DATE[0]=null, "
          "CKA_DERIVE[1]=false, CKA_LOCAL[1]=false, CKA_SUBJECT[0]=null, CKA_SENSITIVE[1]=true, "
          "CKA_DECRYPT[1]=true, CKA_SIGN[1]=true, CKA_SIGN_RECOVER[1]=true, "
          "CKA_UNWRAP[1]=true, CKA_EXTRACTABLE[1]=false, CKA_ALWAYS_SENSITIVE[1]=true, "
          "CKA_NEVER_EXTRACTABLE[1]=true, CKA_MODULUS[128]=" +
          Hex(Range(record, 132, 259)) +
          ", CKA_PUBLIC_EXPONENT[3]=" + Hex(Range(record, 513, 515)) +
          ", CKA_PRIVATE_EXPONENT[128]=" + Hex(Range(record, 644, 771)) + ", CKA_PRIME_1[64]=" +
          Hex(Range(record, 836, 899)) + ", CKA_PRIME_2[64]=" + Hex(Range(record, 964, 1027)) +
          ", CKA_EXPONENT_1[64]=" + Hex(Range(record, 1092, 1155)) +
          ", CKA_EXPONENT_2[64]=" + Hex(Range(record, 1220, 1283)) +
          ", CKA_COEFFICIENT[64]=" + Hex(Range(record, 1348, 1411)) + "]")));
  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 1u);
  ExpectCleanModule();

  uint8_t publicKey[kPublicRecordSize] = {};
  // Reading back confirms the stored key carries the modulus range that was sent.
  ASSERT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, publicKey), 0);
  EXPECT_EQ(Bytes(publicKey, publicKey + 4), kBits1024);
  EXPECT_EQ(Bytes(publicKey + 132, publicKey + 260), Range(record, 132, 259));
}

TEST_F(SetKeyPairTest, FailedImportStillSetsBitsAndKeepsTheEarlierKey) {
  Control().Script("C_CreateObject", 1, CKR_DEVICE_ERROR, 0);
  // The record arrives with bits 0. It is still set to 1024, and the earlier key survives because
  // destruction follows a successful create.
  std::vector<uint8_t> record = ImportRecord(0);

  EXPECT_EQ(VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data()), -59);

  EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), kBits1024);
  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 1u);
}

TEST_F(SetKeyPairTest, RefusedLoginLeavesTheRecord) {
  // The module's PINs are changed so the cached PIN is refused. The record stays byte for byte, so
  // bits is written only after a successful login.
  Control().SetPins("9999", "87654321");
  std::vector<uint8_t> record = ImportRecord(0);
  const std::vector<uint8_t> before = record;

  EXPECT_EQ(VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data()), -58);

  EXPECT_EQ(record, before);
  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 1u);
}

// A value the fixed ranges would cut: refused after the login and before
// the prior key is searched for; record and token stay as they were.
struct Oversized {
  const char *name;
  // Each offset is the byte just before a sent range or the first byte of its field.
  // modulus_of_1032_bits sets byte 131, making the modulus 129 bytes, 129 * 8 = 1032 bits.
  std::size_t offset;  // a non-zero byte here, in front of a sent range
};

void PrintTo(const Oversized &row, std::ostream *os) { *os << row.name; }

class SetKeyPairOversized : public KeyTokenTest, public ::testing::WithParamInterface<Oversized> {};

TEST_P(SetKeyPairOversized, IsRefusedBeforeAnyKeyIsDestroyed) {
  std::vector<uint8_t> record = ImportRecord(1024);
  record[GetParam().offset] = 0x01;
  const std::vector<uint8_t> before = record;

  EXPECT_EQ(VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data()), -59);

  EXPECT_EQ(record, before);
  // With no search or create in the call list, the check runs before anything on the token is
  // touched.
  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_Login", "C_Logout", "C_CloseSession"));
  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 1u);
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SetKeyPairOversized,
    ::testing::Values(Oversized{"modulus_of_2048_bits", 4}, Oversized{"modulus_of_1032_bits", 131},
                      Oversized{"exponent_of_4_bytes", 512}, Oversized{"exponent_first_byte", 260},
                      Oversized{"private_exponent", 643}, Oversized{"prime1", 835},
                      Oversized{"prime2", 963}, Oversized{"prime_exponent1", 1091},
                      Oversized{"prime_exponent2", 1219}, Oversized{"coefficient", 1347},
                      Oversized{"coefficient_first_byte", 1284}),
    [](const auto &row) { return std::string(row.param.name); });

class DeleteKeyTest : public KeyTokenTest {
 protected:
  // A public object of another class with the identifier.
  void AddDataObject(const char *id) {
    const CK_OBJECT_CLASS data = CKO_DATA;
    const CK_ATTRIBUTE object[] = {
        binding::Attribute::Number(CKA_CLASS, data),
        binding::Attribute::Text(CKA_ID, id),
        binding::Attribute::Flag(CKA_TOKEN, binding::kTrue),
    };
    CK_OBJECT_HANDLE handle = 0;
    // An ASSERT inside this void helper only returns from the helper; the calling test carries on
    // unless it checks for a fatal failure.
    ASSERT_EQ(Control().AddObject(object, binding::CountOf(object), &handle), CKR_OK);
  }
};

// Without a login the private key stays out of reach; every visible object
// with the identifier goes, one at a time.
TEST_F(DeleteKeyTest, DestroysEveryVisibleObjectWithTheIdentifier) {
  AddKey(CKO_PUBLIC_KEY, kKeyId, modulus_, exponent_);
  AddDataObject(kKeyId);
  AddDataObject("other");
  ClearRecords();

  // Objects are found one at a time (max=1), each destroyed before the next C_FindObjects, until a
  // find returns nothing.
  ASSERT_EQ(VEXA_DeleteKey(nullptr, kKeyId), 0);

  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_FindObjectsInit", "C_FindObjects",
                                       "C_DestroyObject", "C_FindObjects", "C_DestroyObject",
                                       "C_FindObjects", "C_FindObjectsFinal", "C_CloseSession"));
  EXPECT_THAT(Module().Calls("C_FindObjectsInit"),
              ElementsAre(HasSubstr("template=[CKA_ID[3]=\"k01\"]")));
  for (const std::string &find : Module().Calls("C_FindObjects")) {
    EXPECT_THAT(find, HasSubstr("max=1"));
  }
  // The one left with the identifier is the hidden private key.
  EXPECT_EQ(CountWithId(kKeyId), 1u);
  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 1u) << "the private key is hidden";
  EXPECT_EQ(CountWithId("other"), 1u);
  ExpectCleanModule();
}

// While the user is logged in (the login holds for all sessions of the
// application), the private key is visible and goes as well.
TEST_F(DeleteKeyTest, ReachesPrivateKeysWhileTheUserIsLoggedIn) {
  CK_FUNCTION_LIST &functions = Module().Functions();
  CK_SESSION_HANDLE own = 0;
  // A session of the test's own. The PKCS#11 login state is shared across the application's
  // sessions, so the export's session sees private objects too.
  ASSERT_EQ(functions.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &own), CKR_OK);
  CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
  ASSERT_EQ(functions.C_Login(own, CKU_USER, pin, sizeof pin), CKR_OK);

  EXPECT_EQ(VEXA_DeleteKey(nullptr, kKeyId), 0);

  EXPECT_EQ(CountWithId(kKeyId), 0u);
  // Logout and close here return the module to its clean state.
  functions.C_Logout(own);
  functions.C_CloseSession(own);
}

TEST_F(DeleteKeyTest, NothingToDestroyIsNoFailure) {
  ASSERT_EQ(VEXA_DeleteKey(nullptr, "nokey"), 0);

  // With no match, the first find is empty and the export goes straight to the final and close.
  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_FindObjectsInit", "C_FindObjects",
                                       "C_FindObjectsFinal", "C_CloseSession"));
}

// A failed destruction or search step ends nothing early: the result is 0.
TEST_F(DeleteKeyTest, FailedStepsAfterTheSearchStartedStillReturnZero) {
  AddKey(CKO_PUBLIC_KEY, kKeyId, modulus_, exponent_);
  AddDataObject(kKeyId);
  ClearRecords();
  // The first C_DestroyObject fails. The object stays, but the export still returns 0 and leaves
  // the module clean.
  Control().Script("C_DestroyObject", 1, CKR_DEVICE_ERROR, 0);

  EXPECT_EQ(VEXA_DeleteKey(nullptr, kKeyId), 0);
  EXPECT_EQ(CountWithId(kKeyId), 2u) << "the private key and the object whose destruction failed";

  // The records are cleared so the expected call names cover only the second call, whose first
  // C_FindObjects fails and goes straight to the final and close.
  ClearRecords();
  Control().Script("C_FindObjects", 1, CKR_DEVICE_ERROR, 0);
  EXPECT_EQ(VEXA_DeleteKey(nullptr, kKeyId), 0);
  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_FindObjectsInit", "C_FindObjects",
                                       "C_FindObjectsFinal", "C_CloseSession"));
  ExpectCleanModule();
}

}  // namespace
}  // namespace vexa::test
