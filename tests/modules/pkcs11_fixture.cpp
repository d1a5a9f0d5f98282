/*
 * Implements the attribute-template builder and the helpers of ModuleTest. Template copies each
 * value into a deque and points its CK_ATTRIBUTE at that copy; a deque keeps its elements in place
 * as more are appended, so earlier pointers stay valid while a chain of calls grows the template.
 * ModuleTest builds a fresh module for each test, resets its control, runs the BeforeInitialize
 * hook and calls C_Initialize; TearDown undoes these in reverse order. The remaining helpers each
 * wrap one PKCS#11 call sequence on a session the test opened.
 */
#include "pkcs11_fixture.h"

namespace vexa::test {

// Every other builder except Empty ends here. A copied Template still has attributes pointing at
// the original's values, so the original must outlive any copy that is used, as with the by-value
// pattern passed to Find.
Template &Template::Bytes(CK_ATTRIBUTE_TYPE type, const ByteVector &value) {
  values_.push_back(value);
  ByteVector &stored = values_.back();
  attributes_.push_back({type, stored.data(), static_cast<CK_ULONG>(stored.size())});
  return *this;
}

// Stores the raw bytes of the CK_ULONG in host byte order, sizeof(CK_ULONG) bytes long (8 where
// CK_ULONG is 64 bits).
Template &Template::Number(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(&value);
  return Bytes(type, ByteVector(bytes, bytes + sizeof value));
}

// A single byte holding CK_TRUE or CK_FALSE.
Template &Template::Flag(CK_ATTRIBUTE_TYPE type, bool value) {
  return Bytes(type, ByteVector{static_cast<std::uint8_t>(value ? CK_TRUE : CK_FALSE)});
}

// The characters without a terminating NUL, so "x" gives a one-byte value.
Template &Template::Text(CK_ATTRIBUTE_TYPE type, const std::string &value) {
  return Bytes(type, ByteVector(value.begin(), value.end()));
}

// Null pointer and zero length: the form used to ask for a value's size rather than to supply one.
Template &Template::Empty(CK_ATTRIBUTE_TYPE type) {
  attributes_.push_back({type, nullptr, 0});
  return *this;
}

ByteVector Bytes(const std::string &text) { return ByteVector(text.begin(), text.end()); }

// CKA_VALUE_LEN is fixed at 16 whatever the length of `key`.
Template SessionKeyTemplate(const ByteVector &key) {
  Template t;
  t.Number(CKA_CLASS, CKO_SECRET_KEY)
      .Number(CKA_KEY_TYPE, kVendorMechanism)
      .Flag(CKA_TOKEN, false)
      .Flag(CKA_PRIVATE, true)
      .Flag(CKA_ENCRYPT, true)
      .Flag(CKA_DECRYPT, true)
      .Bytes(CKA_VALUE, key)
      .Number(CKA_VALUE_LEN, 16);
  return t;
}

// The bit count comes from the byte length, so a 128-byte modulus gives 1024; a leading zero byte
// would count toward it.
Template EncryptionKeyTemplate(const ByteVector &modulus, const ByteVector &exponent) {
  Template t;
  t.Number(CKA_CLASS, CKO_PUBLIC_KEY)
      .Number(CKA_KEY_TYPE, CKK_RSA)
      .Flag(CKA_TOKEN, false)
      .Flag(CKA_ENCRYPT, true)
      .Flag(CKA_DECRYPT, true)
      .Flag(CKA_VERIFY, true)
      .Number(CKA_MODULUS_BITS, modulus.size() * 8)
      .Bytes(CKA_MODULUS, modulus)
      .Bytes(CKA_PUBLIC_EXPONENT, exponent);
  return t;
}

// The public exponent 0x010001 is 65537.
Template GeneratedPublicTemplate(const std::string &id, CK_ULONG bits) {
  Template t;
  t.Number(CKA_CLASS, CKO_PUBLIC_KEY)
      .Number(CKA_KEY_TYPE, CKK_RSA)
      .Text(CKA_ID, id)
      .Flag(CKA_TOKEN, true)
      .Flag(CKA_PRIVATE, true)
      .Flag(CKA_MODIFIABLE, true)
      .Flag(CKA_DERIVE, false)
      .Flag(CKA_LOCAL, false)
      .Flag(CKA_ENCRYPT, true)
      .Flag(CKA_VERIFY, true)
      .Flag(CKA_VERIFY_RECOVER, true)
      .Flag(CKA_WRAP, true)
      .Number(CKA_MODULUS_BITS, bits)
      .Bytes(CKA_PUBLIC_EXPONENT, {0x01, 0x00, 0x01});
  return t;
}

// No size attribute here; the key size comes from CKA_MODULUS_BITS in the public template.
Template GeneratedPrivateTemplate(const std::string &id) {
  Template t;
  t.Number(CKA_CLASS, CKO_PRIVATE_KEY)
      .Number(CKA_KEY_TYPE, CKK_RSA)
      .Text(CKA_ID, id)
      .Flag(CKA_TOKEN, true)
      .Flag(CKA_PRIVATE, true)
      .Flag(CKA_MODIFIABLE, true)
      .Flag(CKA_DERIVE, false)
      .Flag(CKA_LOCAL, false)
      .Flag(CKA_SENSITIVE, true)
      .Flag(CKA_DECRYPT, true)
      .Flag(CKA_SIGN, true)
      .Flag(CKA_SIGN_RECOVER, true)
      .Flag(CKA_UNWRAP, true)
      .Flag(CKA_EXTRACTABLE, true)
      .Flag(CKA_ALWAYS_SENSITIVE, true)
      .Flag(CKA_NEVER_EXTRACTABLE, true);
  return t;
}

// The control is reset before BeforeInitialize so that whatever the hook sets survives into
// C_Initialize; a failed C_Initialize ends the test here.
void ModuleTest::SetUp() {
  module_ = std::make_unique<ModuleUnderTest>();
  Control().Reset();
  BeforeInitialize();
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
}

// The result of C_Finalize is not checked; the control is reset again before the module object is
// destroyed.
void ModuleTest::TearDown() {
  F().C_Finalize(nullptr);
  Control().Reset();
  module_.reset();
}

// Always slot 0. If the call fails, the failure is recorded and the handle returned is 0.
CK_SESSION_HANDLE ModuleTest::Open(CK_FLAGS flags) {
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(F().C_OpenSession(0, flags, nullptr, nullptr, &session), CKR_OK);
  return session;
}

// The PIN is passed as its bytes with no terminator, so "7305" has length 4.
CK_RV ModuleTest::Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string &pin) {
  ByteVector bytes = Bytes(pin);
  return F().C_Login(session, user, bytes.data(), static_cast<CK_ULONG>(bytes.size()));
}

// One C_FindObjects call with room for 64 handles; any further matches are not returned. The
// vector is cut to the number found.
std::vector<CK_OBJECT_HANDLE> ModuleTest::Find(CK_SESSION_HANDLE session, Template pattern) {
  std::vector<CK_OBJECT_HANDLE> handles(64);
  CK_ULONG found = 0;
  EXPECT_EQ(F().C_FindObjectsInit(session, pattern.data(), pattern.size()), CKR_OK);
  EXPECT_EQ(F().C_FindObjects(session, handles.data(), handles.size(), &found), CKR_OK);
  EXPECT_EQ(F().C_FindObjectsFinal(session), CKR_OK);
  handles.resize(found);
  return handles;
}

CK_OBJECT_HANDLE ModuleTest::CreateData(CK_SESSION_HANDLE session, const std::string &label,
                                        const std::string &value, bool isPrivate) {
  Template t;
  t.Number(CKA_CLASS, CKO_DATA)
      .Flag(CKA_TOKEN, true)
      .Flag(CKA_PRIVATE, isPrivate)
      .Flag(CKA_MODIFIABLE, true)
      .Text(CKA_LABEL, label)
      .Text(CKA_VALUE, value);
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(F().C_CreateObject(session, t.data(), t.size(), &object), CKR_OK);
  return object;
}

CK_RV ModuleTest::GenerateKeyPair(CK_SESSION_HANDLE session, const std::string &id, CK_ULONG bits,
                                  CK_OBJECT_HANDLE &publicKey, CK_OBJECT_HANDLE &privateKey) {
  Template pub = GeneratedPublicTemplate(id, bits);
  Template priv = GeneratedPrivateTemplate(id);
  CK_MECHANISM generate = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  return F().C_GenerateKeyPair(session, &generate, pub.data(), pub.size(), priv.data(), priv.size(),
                               &publicKey, &privateKey);
}

// Two calls: the first, with no buffer, asks for the length; the second fills a buffer of that
// length. An error on either call gives an empty vector, the same result as an attribute that is
// really empty.
ByteVector ModuleTest::Read(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                            CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE query = {type, nullptr, 0};
  if (F().C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return {};
  ByteVector value(query.ulValueLen);
  query.pValue = value.data();
  if (F().C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return {};
  value.resize(query.ulValueLen);
  return value;
}

// If init fails, its code is returned and `output` is left as it was. Otherwise the single-part
// call gets a 1024-byte buffer, and `output` is cut to the reported length on CKR_OK or emptied on
// any error. The mechanism never carries a parameter.
CK_RV ModuleTest::Run(CK_RV(CK_CALL *init)(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE),
                      CK_RV(CK_CALL *run)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                          CK_ULONG_PTR),
                      CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                      ByteVector input, ByteVector &output) {
  CK_MECHANISM m = {mechanism, nullptr, 0};
  const CK_RV rv = init(session, &m, key);
  if (rv != CKR_OK) return rv;
  output.assign(1024, 0);
  CK_ULONG length = static_cast<CK_ULONG>(output.size());
  const CK_RV result =
      run(session, input.data(), static_cast<CK_ULONG>(input.size()), output.data(), &length);
  output.resize(result == CKR_OK ? length : 0);
  return result;
}

}  // namespace vexa::test
