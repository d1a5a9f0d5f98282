// The test module's objects: creation rules, visibility of private objects,
// search order and the length rules of C_GetAttributeValue.
#include <gmock/gmock.h>

#include "pkcs11_fixture.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TestmodObjectTest : public ModuleTest {
 protected:
  // A template matching only on object class.
  Template ByClass(CK_OBJECT_CLASS objectClass) {
    Template t;
    t.Number(CKA_CLASS, objectClass);
    return t;
  }
};

TEST_F(TestmodObjectTest, SearchReturnsMatchesInCreationOrderAcrossCalls) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE a = CreateData(session, "x", "1");
  CreateData(session, "y", "2");
  const CK_OBJECT_HANDLE c = CreateData(session, "x", "3");
  Template byLabel;
  byLabel.Number(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, "x");
  // Matches come in the order the objects were created, skipping the non-matching "y".
  EXPECT_THAT(Find(session, byLabel), ElementsAre(a, c));

  // One handle per call, as the library deletes keys: destroyed objects are
  // passed over, the rest keep their order.
  ASSERT_EQ(F().C_FindObjectsInit(session, nullptr, 0), CKR_OK);
  std::vector<CK_OBJECT_HANDLE> seen;
  CK_OBJECT_HANDLE handle;
  CK_ULONG found = 0;
  // Each object is destroyed while the search is still open. The loop stops on a short page (found
  // 0) or on an error.
  while (F().C_FindObjects(session, &handle, 1, &found) == CKR_OK && found == 1) {
    seen.push_back(handle);
    EXPECT_EQ(F().C_DestroyObject(session, handle), CKR_OK);
  }
  EXPECT_EQ(F().C_FindObjectsFinal(session), CKR_OK);
  // A null template matches all three data objects.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 0u);
}

TEST_F(TestmodObjectTest, SearchStateIsCheckedPerSession) {
  const CK_SESSION_HANDLE session = Open();
  CK_OBJECT_HANDLE handle;
  CK_ULONG found;
  EXPECT_EQ(F().C_FindObjects(session, &handle, 1, &found), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(F().C_FindObjectsFinal(session), CKR_OPERATION_NOT_INITIALIZED);
  ASSERT_EQ(F().C_FindObjectsInit(session, nullptr, 0), CKR_OK);
  EXPECT_EQ(F().C_FindObjectsInit(session, nullptr, 0), CKR_OPERATION_ACTIVE);
  // A null handle array with room for one is refused while the search stays open.
  EXPECT_EQ(F().C_FindObjects(session, nullptr, 1, &found), CKR_ARGUMENTS_BAD);
  const CK_SESSION_HANDLE other = Open();
  // The other session's search is independent of the one still open here.
  EXPECT_EQ(F().C_FindObjectsInit(other, nullptr, 0), CKR_OK);
}

TEST_F(TestmodObjectTest, PrivateObjectsAreHiddenAndUnusableWithoutAUserLogin) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "public", "p");
  Template privateData;
  privateData.Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, true).Flag(CKA_PRIVATE, true);
  CK_OBJECT_HANDLE hidden = 0;
  // A private token object cannot be created before a user login.
  EXPECT_EQ(F().C_CreateObject(session, privateData.data(), privateData.size(), &hidden),
            CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_USER, "1234"), CKR_OK);
  ASSERT_EQ(F().C_CreateObject(session, privateData.data(), privateData.size(), &hidden), CKR_OK);
  EXPECT_EQ(Find(session, ByClass(CKO_DATA)).size(), 2u);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);

  EXPECT_EQ(Find(session, ByClass(CKO_DATA)).size(), 1u);
  CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 0};
  // Once logged out, the private object is treated as nonexistent for reading and destroying, not
  // as forbidden.
  EXPECT_EQ(F().C_GetAttributeValue(session, hidden, &label, 1), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(F().C_DestroyObject(session, hidden), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 2u) << "the control counts hidden objects too";
}

TEST_F(TestmodObjectTest, SessionObjectsEndWithTheirSessionAndTokenObjectsStay) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "kept", "1");
  Template sessionData;
  sessionData.Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, false);
  CK_OBJECT_HANDLE temporary;
  ASSERT_EQ(F().C_CreateObject(session, sessionData.data(), sessionData.size(), &temporary),
            CKR_OK);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 2u);
  // Closing the session removes the session object created in it.
  ASSERT_EQ(F().C_CloseSession(session), CKR_OK);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 1u);
  // Finalize and initialize keep token objects, so the data object is still found.
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(Find(Open(), ByClass(CKO_DATA)).size(), 1u);
}

TEST_F(TestmodObjectTest, ReadOnlySessionsCannotChangeTokenObjects) {
  const CK_SESSION_HANDLE writer = Open();
  const CK_OBJECT_HANDLE object = CreateData(writer, "x", "1");
  // Serial session without the read-write flag.
  const CK_SESSION_HANDLE reader = Open(CKF_SERIAL_SESSION);
  Template data;
  data.Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, true);
  CK_OBJECT_HANDLE created;
  EXPECT_EQ(F().C_CreateObject(reader, data.data(), data.size(), &created), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(F().C_DestroyObject(reader, object), CKR_SESSION_READ_ONLY);
}

// One refused template: the name is used as the test name, make builds the template, and result is
// the error C_CreateObject must return.
struct TemplateCase {
  const char *name;
  Template (*make)();
  CK_RV result;
};

Template NoClass() {
  Template t;
  t.Flag(CKA_TOKEN, true);
  return t;
}
Template WideFlag() {
  Template t;
  // CKA_TOKEN given as a CK_ULONG instead of a one-byte boolean.
  t.Number(CKA_CLASS, CKO_DATA).Number(CKA_TOKEN, 1);
  return t;
}
Template ShortClass() {
  Template t;
  // The class is one byte instead of a CK_ULONG.
  t.Bytes(CKA_CLASS, {0});
  return t;
}
Template Contradiction() {
  Template t;
  // The same attribute twice with different values.
  t.Number(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, "a").Text(CKA_LABEL, "b");
  return t;
}
Template UnknownClass() {
  Template t;
  t.Number(CKA_CLASS, 0x77);
  return t;
}
Template PublicKeyWithoutModulus() {
  Template t;
  t.Number(CKA_CLASS, CKO_PUBLIC_KEY).Number(CKA_KEY_TYPE, CKK_RSA);
  return t;
}
Template SecretKeyOfWrongLength() {
  Template t;
  // A session key for the vendor mechanism, with a 15-byte value where the fixture's session keys
  // use 16.
  t.Number(CKA_CLASS, CKO_SECRET_KEY)
      .Number(CKA_KEY_TYPE, kVendorMechanism)
      .Flag(CKA_PRIVATE, false)
      .Bytes(CKA_VALUE, ByteVector(15, 1));
  return t;
}

// Makes gtest print a case by its name.
void PrintTo(const TemplateCase &c, std::ostream *out) { *out << c.name; }

class TestmodCreateTemplateTest : public ModuleTest,
                                  public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TestmodCreateTemplateTest, RefusesTemplatesThatDoNotDescribeAnObject) {
  Template t = GetParam().make();
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(F().C_CreateObject(Open(), t.data(), t.size(), &object), GetParam().result);
  // A refused template must leave no object behind.
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, TestmodCreateTemplateTest,
    ::testing::Values(TemplateCase{"NoClass", NoClass, CKR_TEMPLATE_INCOMPLETE},
                      TemplateCase{"WideFlag", WideFlag, CKR_ATTRIBUTE_VALUE_INVALID},
                      TemplateCase{"ShortClass", ShortClass, CKR_ATTRIBUTE_VALUE_INVALID},
                      TemplateCase{"Contradiction", Contradiction, CKR_TEMPLATE_INCONSISTENT},
                      TemplateCase{"UnknownClass", UnknownClass, CKR_ATTRIBUTE_VALUE_INVALID},
                      TemplateCase{"PublicKeyWithoutModulus", PublicKeyWithoutModulus,
                                   CKR_TEMPLATE_INCOMPLETE},
                      TemplateCase{"SecretKeyOfWrongLength", SecretKeyOfWrongLength,
                                   CKR_ATTRIBUTE_VALUE_INVALID}),
    [](const auto &test) { return std::string(test.param.name); });

class TestmodAttributeTest : public ModuleTest {};

TEST_F(TestmodAttributeTest, LengthQueryThenReadGivesTheValue) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE object = CreateData(session, "label", "0123456789");
  EXPECT_EQ(Read(session, object, CKA_VALUE), Bytes("0123456789"));
  // With a null pointer, ulValueLen is only an output: the 99 passed in is replaced by the value's
  // 10 bytes.
  CK_ATTRIBUTE query = {CKA_VALUE, nullptr, 99};
  ASSERT_EQ(F().C_GetAttributeValue(session, object, &query, 1), CKR_OK);
  EXPECT_EQ(query.ulValueLen, 10u);
}

TEST_F(TestmodAttributeTest, TooSmallRoomReportsTheNeededLengthAndWritesNothing) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE object = CreateData(session, "label", "0123456789");
  ByteVector room(9, 0xEE);
  CK_ATTRIBUTE attribute = {CKA_VALUE, room.data(), 9};
  // Nine bytes for a ten-byte value is refused. The needed length is reported and the room is left
  // untouched.
  EXPECT_EQ(F().C_GetAttributeValue(session, object, &attribute, 1), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(attribute.ulValueLen, 10u);
  EXPECT_EQ(room, ByteVector(9, 0xEE));
}

TEST_F(TestmodAttributeTest, EveryAttributeIsAnsweredAndTheFirstFailureIsReported) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, "1234"), CKR_OK);
  CK_OBJECT_HANDLE publicKey, privateKey;
  ASSERT_EQ(GenerateKeyPair(session, "k", 1024, publicKey, privateKey), CKR_OK);
  CK_BYTE exponent[8];
  CK_ATTRIBUTE request[] = {{CKA_PRIVATE_EXPONENT, nullptr, 0},
                            {CKA_VALUE, nullptr, 0},
                            {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                            {CKA_MODULUS, nullptr, 0}};
  // The private exponent is sensitive and a key has no CKA_VALUE. Both get unavailable lengths,
  // but later attributes are still filled in. The call returns the first failure met, not the
  // last.
  EXPECT_EQ(F().C_GetAttributeValue(session, privateKey, request, 4), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(request[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(request[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(request[2].ulValueLen, 3u);
  EXPECT_EQ(ByteVector(exponent, exponent + 3), (ByteVector{1, 0, 1}));
  // A null pointer for the modulus gets its 128-byte length.
  EXPECT_EQ(request[3].ulValueLen, 128u);
}

TEST_F(TestmodAttributeTest, TheTokenSaysWhatItKnowsOfAKeysHistory) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, "1234"), CKR_OK);
  CK_OBJECT_HANDLE publicKey, privateKey;
  ASSERT_EQ(GenerateKeyPair(session, "k", 1024, publicKey, privateKey), CKR_OK);
  // A generated key is local and always sensitive, but not never-extractable.
  EXPECT_EQ(Read(session, privateKey, CKA_LOCAL), ByteVector{CK_TRUE});
  EXPECT_EQ(Read(session, privateKey, CKA_ALWAYS_SENSITIVE), ByteVector{CK_TRUE});
  EXPECT_EQ(Read(session, privateKey, CKA_NEVER_EXTRACTABLE), ByteVector{CK_FALSE});
}

TEST_F(TestmodAttributeTest, AddObjectPutsAnObjectStraightOnTheToken) {
  Template t;
  t.Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, true).Flag(CKA_PRIVATE, true).Text(CKA_LABEL, "s");
  CK_OBJECT_HANDLE handle = 0;
  // AddObject puts the object on the token directly, with no session or login.
  ASSERT_EQ(Control().AddObject(t.data(), t.size(), &handle), CKR_OK);
  Template byLabel;
  byLabel.Text(CKA_LABEL, "s");
  EXPECT_EQ(Control().CountObjects(byLabel.data(), byLabel.size()), 1u);
  const CK_SESSION_HANDLE session = Open();
  // The control sees the private object, but a session without login does not; after login it has
  // the handle AddObject returned.
  EXPECT_THAT(Find(session, byLabel), IsEmpty());
  ASSERT_EQ(Login(session, CKU_USER, "1234"), CKR_OK);
  EXPECT_THAT(Find(session, byLabel), ElementsAre(handle));
}

}  // namespace
}  // namespace vexa::test
