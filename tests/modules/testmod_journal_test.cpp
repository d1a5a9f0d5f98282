// The test module's call journal and scripted results: the grammar that
// tests of the library match against.
#include <gmock/gmock.h>

#include "pkcs11_fixture.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;

class TestmodJournalTest : public ModuleTest {
 protected:
  // Returns the most recent journal line; the journal must not be empty.
  std::string Last() { return Module().Journal().back(); }
};

TEST_F(TestmodJournalTest, RecordsInitialiseSlotListAndSessionWithTheirOutputs) {
  CK_SLOT_ID slots[8] = {};
  CK_ULONG count = 6;
  ASSERT_EQ(F().C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
  Open();
  CK_C_INITIALIZE_ARGS args = {};
  args.flags = CKF_OS_LOCKING_OK;
  F().C_Initialize(&args);
  // Each line reads name(inputs) = result, followed by -> outputs when the call wrote any. The
  // first line is the fixture's own C_Initialize. Open's flags 0x6 are the read-write and serial
  // session bits. The repeated C_Initialize records its args' flags and is refused as already
  // initialised.
  EXPECT_THAT(Module().Journal(),
              ElementsAre("C_Initialize(args=null) = CKR_OK",
                          "C_GetSlotList(present=true, list=buf, count=6) = CKR_OK -> count=1",
                          "C_OpenSession(slot=0, flags=0x6, app=null, notify=null) = CKR_OK "
                          "-> session=1",
                          "C_Initialize(args=buf, flags=0x2) = CKR_CRYPTOKI_ALREADY_INITIALIZED"));
}

TEST_F(TestmodJournalTest, RecordsPinsAsTextAndOtherBytesAsHex) {
  const CK_SESSION_HANDLE session = Open();
  Login(session, CKU_USER, "1234");
  // A PIN of printable characters is written quoted, prefixed by its length.
  EXPECT_EQ(Last(), "C_Login(session=1, user=CKU_USER, pin[4]=\"1234\") = CKR_OK");
  // A PIN holding a quote and a NUL is written as hex of its four bytes. The SO login fails
  // because the user is still logged in.
  Login(session, CKU_SO, std::string("a\"b\0", 4));
  EXPECT_EQ(Last(),
            "C_Login(session=1, user=CKU_SO, pin[4]=0x61226200) = "
            "CKR_USER_ANOTHER_ALREADY_LOGGED_IN");
  F().C_Login(session, 7, nullptr, 0);
  // An unknown user type is written as its number.
  EXPECT_EQ(Last(), "C_Login(session=1, user=7, pin[0]=null) = CKR_USER_TYPE_INVALID");
  F().C_Logout(session);
  ByteVector empty;
  // A zero-length PIN is recorded as null and refused with CKR_PIN_LEN_RANGE.
  F().C_Login(session, CKU_USER, empty.data(), 0);
  EXPECT_EQ(Last(), "C_Login(session=1, user=CKU_USER, pin[0]=null) = CKR_PIN_LEN_RANGE");
}

TEST_F(TestmodJournalTest, RecordsTemplatesAttributeByAttribute) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "file_CSP", "v");
  // CreateData's template is a data token object, public and modifiable, with label and value.
  // Numeric attributes are built by NumberAttribute instead of written as literal text.
  EXPECT_EQ(Last(), "C_CreateObject(session=1, template=[" + NumberAttribute("CKA_CLASS", 0) +
                        ", CKA_TOKEN[1]=true, "
                        "CKA_PRIVATE[1]=false, CKA_MODIFIABLE[1]=true, CKA_LABEL[8]=\"file_CSP\", "
                        "CKA_VALUE[1]=\"v\"]) = CKR_OK -> object=1");
  Template search;
  // The empty CKA_START_DATE is recorded as [0]=null. A data object has no such attribute, so the
  // search below finds nothing.
  search.Number(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, "file_CSP").Empty(CKA_START_DATE);
  F().C_FindObjectsInit(session, search.data(), search.size());
  EXPECT_EQ(Last(), "C_FindObjectsInit(session=1, template=[" + NumberAttribute("CKA_CLASS", 0) +
                        ", CKA_LABEL[8]=\"file_CSP\", "
                        "CKA_START_DATE[0]=null]) = CKR_OK");
  CK_OBJECT_HANDLE handles[10];
  CK_ULONG found = 0;
  F().C_FindObjects(session, handles, 10, &found);
  EXPECT_EQ(Last(), "C_FindObjects(session=1, max=10) = CKR_OK -> found=0, handles=[]");
}

TEST_F(TestmodJournalTest, RecordsAttributeRequestsAndTheLengthsReturned) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE object = CreateData(session, "l", "12345");
  CK_BYTE room[2];
  // Three requests cover the three outcomes: a null pointer only asks for a length, the label "l"
  // fits in two bytes, and a data object has no modulus.
  CK_ATTRIBUTE request[] = {{CKA_VALUE, nullptr, 0}, {CKA_LABEL, room, 2}, {CKA_MODULUS, room, 2}};
  F().C_GetAttributeValue(session, object, request, 3);
  // After => the journal gives each attribute's returned length, or unavailable. The unknown
  // attribute sets the call's result.
  EXPECT_EQ(Last(),
            "C_GetAttributeValue(session=1, object=1, template=[CKA_VALUE[0]=null, "
            "CKA_LABEL[2]=buf, CKA_MODULUS[2]=buf]) = CKR_ATTRIBUTE_TYPE_INVALID -> "
            "template=[CKA_VALUE[5], CKA_LABEL[1], CKA_MODULUS[unavailable]]");
}

TEST_F(TestmodJournalTest, RecordsMechanismsKeyGenerationAndOutputLengths) {
  const CK_SESSION_HANDLE session = Open();
  Template key = SessionKeyTemplate(ByteVector(16, 0xAB));
  CK_MECHANISM vendor = {kVendorMechanism, nullptr, 0};
  CK_OBJECT_HANDLE handle = 0;
  F().C_GenerateKey(session, &vendor, key.data(), key.size(), &handle);
  // An unnamed mechanism is written in hex, while the same value as a CKA_KEY_TYPE number is
  // written in decimal. The key value is hex because it is not printable text.
  EXPECT_EQ(Last(),
            "C_GenerateKey(session=1, mechanism=0x80000021, param[0]=null, "
            "template=[" +
                NumberAttribute("CKA_CLASS", 4) + ", " +
                NumberAttribute("CKA_KEY_TYPE", 2147483681) +
                ", CKA_TOKEN[1]=false, "
                "CKA_PRIVATE[1]=true, CKA_ENCRYPT[1]=true, CKA_DECRYPT[1]=true, "
                "CKA_VALUE[16]=0xabababababababababababababababab, " +
                NumberAttribute("CKA_VALUE_LEN", 16) +
                "]) = CKR_OK "
                "-> key=1");
  F().C_EncryptInit(session, &vendor, handle);
  ByteVector data(32, 0x00);
  CK_ULONG length = 0;
  // Asking for the length with a null output is recorded as room=0 and reports length=32.
  F().C_Encrypt(session, data.data(), 32, nullptr, &length);
  EXPECT_EQ(Last(), "C_Encrypt(session=1, data[32]=0x" + std::string(64, '0') +
                        ", encrypted=null, room=0) = CKR_OK -> length=32");
  CK_MECHANISM rsa = {CKM_RSA_X_509, nullptr, 0};
  // Handle 99 does not exist; a named mechanism is written by its name.
  F().C_SignInit(session, &rsa, 99);
  EXPECT_EQ(Last(),
            "C_SignInit(session=1, mechanism=CKM_RSA_X_509, param[0]=null, key=99) = "
            "CKR_KEY_HANDLE_INVALID");
}

TEST_F(TestmodJournalTest, JournalEntryCutsToTheRoomAndReportsTheFullLength) {
  const std::string first = Module().Journal().at(0);
  char small[8];
  // With 8 bytes of room, 7 characters and a terminator are copied. The return value is still the
  // entry's full length, so a caller can size a second read.
  EXPECT_EQ(Control().JournalEntry(0, small, sizeof small), first.size());
  EXPECT_EQ(std::string(small), first.substr(0, 7));
  // An index past the end returns 0 and writes nothing.
  EXPECT_EQ(Control().JournalEntry(99, small, sizeof small), 0u);
  Control().JournalClear();
  EXPECT_EQ(Control().JournalSize(), 0u);
}

TEST_F(TestmodJournalTest, IsOnByDefaultAndAgainAfterResetWhenSwitchedOff) {
  // Switching off also leaves the size at 0, though the fixture's C_Initialize had been recorded.
  Control().SwitchJournal(0);
  EXPECT_EQ(Control().JournalSize(), 0u);
  Open();
  EXPECT_EQ(Control().JournalSize(), 0u);
  // Reset turns the journal back on and drops initialisation, so C_Initialize has to be called
  // again.
  Control().Reset();
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  EXPECT_THAT(Module().Journal(), ElementsAre("C_Initialize(args=null) = CKR_OK"));
}

class TestmodScriptTest : public ModuleTest {};

TEST_F(TestmodScriptTest, NthCallAnswersTheScriptedResultAndOthersRunNormally) {
  const CK_SESSION_HANDLE session = Open();
  // Script(name, n, result, perform): n = 2 targets the second call of that name. perform = 0
  // answers without running the call.
  Control().Script("C_FindObjects", 2, CKR_DEVICE_ERROR, 0);
  CK_OBJECT_HANDLE handles[4];
  CK_ULONG found = 77;
  std::vector<CK_RV> results;
  for (int i = 0; i < 3; ++i) {
    F().C_FindObjectsInit(session, nullptr, 0);
    found = 77;
    results.push_back(F().C_FindObjects(session, handles, 4, &found));
    F().C_FindObjectsFinal(session);
    if (i == 1) {
      // The loop's second pass is the scripted call; found must keep its sentinel 77.
      EXPECT_EQ(found, 77u) << "a call scripted not to run wrote its outputs";
    }
  }
  EXPECT_THAT(results, ElementsAre(CKR_OK, CKR_DEVICE_ERROR, CKR_OK));
  // A call that did not run is journalled with the scripted result and no outputs.
  EXPECT_EQ(Module().Calls("C_FindObjects")[1],
            "C_FindObjects(session=1, max=4) = CKR_DEVICE_ERROR");
}

TEST_F(TestmodScriptTest, EveryCallScriptLastsUntilScriptsAreCleared) {
  // n = 0 applies to every call of that name until ClearScripts. With perform 0, no session is
  // ever opened.
  Control().Script("C_OpenSession", 0, CKR_TOKEN_NOT_PRESENT, 0);
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(Control().OpenSessionCount(), 0u);
  Control().ClearScripts();
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session), CKR_OK);
}

TEST_F(TestmodScriptTest, PerformedCallTakesEffectAndAnswersTheScriptedResult) {
  const CK_SESSION_HANDLE session = Open();
  // perform = 1 runs the login for real, so the user is logged in, but the scripted result
  // replaces CKR_OK.
  Control().Script("C_Login", 1, CKR_USER_ALREADY_LOGGED_IN, 1);
  EXPECT_EQ(Login(session, CKU_USER, "1234"), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(Control().UserLoggedIn(), 1);
  EXPECT_EQ(Module().Journal().back(),
            "C_Login(session=1, user=CKU_USER, pin[4]=\"1234\") = CKR_USER_ALREADY_LOGGED_IN");
}

TEST_F(TestmodScriptTest, ScriptsApplyBeforeInitialisationIsChecked) {
  F().C_Finalize(nullptr);
  // Scripts are consulted before the initialised check, so even C_Initialize can be scripted.
  // Without performing, the library stays uninitialised.
  Control().Script("C_Initialize", 0, CKR_DEVICE_ERROR, 0);
  EXPECT_EQ(F().C_Initialize(nullptr), CKR_DEVICE_ERROR);
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session),
            CKR_CRYPTOKI_NOT_INITIALIZED);
  Control().ClearScripts();
  // This time the call is performed: the library is initialised even though the answer claims it
  // already was.
  Control().Script("C_Initialize", 0, CKR_CRYPTOKI_ALREADY_INITIALIZED, 1);
  EXPECT_EQ(F().C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session), CKR_OK);
}

TEST_F(TestmodScriptTest, TheLatestOfTwoApplicableScriptsDecides) {
  const CK_SESSION_HANDLE session = Open();
  Control().Script("C_Logout", 0, CKR_DEVICE_ERROR, 0);
  // On the second call both scripts apply and the later one wins; the first and third calls fall
  // back to the every-call script.
  Control().Script("C_Logout", 2, CKR_GENERAL_ERROR, 0);
  EXPECT_EQ(F().C_Logout(session), CKR_DEVICE_ERROR);
  EXPECT_EQ(F().C_Logout(session), CKR_GENERAL_ERROR);
  EXPECT_EQ(F().C_Logout(session), CKR_DEVICE_ERROR);
}

TEST_F(TestmodScriptTest, ResetClearsScriptsJournalSessionsAndInitialisation) {
  Open();
  Control().Script("C_Login", 0, CKR_DEVICE_ERROR, 0);
  Control().Reset();
  EXPECT_EQ(Control().JournalSize(), 0u);
  EXPECT_EQ(Control().OpenSessionCount(), 0u);
  CK_INFO info;
  EXPECT_EQ(F().C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  // The C_Login script set before Reset no longer applies after it.
  EXPECT_EQ(Login(Open(), CKU_USER, "1234"), CKR_OK);
}

}  // namespace
}  // namespace vexa::test
