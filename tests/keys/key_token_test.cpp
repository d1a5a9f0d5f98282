/*
 * Helpers shared by the key tests: they format bytes and results the way the trace and journal
 * print them, name pieces of the module's call sequences, and set up the key fixture. SetUp
 * verifies the user PIN through the library first, so that later exports log in with the cached
 * PIN. It then puts the private key "k01" on the token and clears the records, so a test's
 * timeline holds only its own calls. AddKey, CountKeys and CountWithId go straight to the module's
 * control interface and never through the library.
 */
#include "key_token_test.h"

#include <cstring>

#include "binding/template.h"
#include "trace_recorder.h"
#include "vexa_tk.h"

namespace vexa::test {

using binding::Attribute;
using binding::CountOf;
using binding::kTrue;

std::string Hex(const Bytes &bytes) {
  // Keeps DumpText's text from its sixth character on and puts "0x" in front of it.
  return "0x" + DumpText(bytes.data(), bytes.size()).substr(5);
}

std::string Dump(CK_RV rv) { return ResultDump(static_cast<uint32_t>(rv)); }

std::string Dump(const Bytes &bytes) { return DumpText(bytes.data(), bytes.size()); }

std::string Traced(const std::string &line) { return "trace:" + line; }

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  // Parts are appended in the order given; an empty part adds nothing.
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kOpenAndLogin = {"C_OpenSession", "C_Login"};
const std::vector<std::string> kSearch = {"C_FindObjectsInit", "C_FindObjects",
                                          "C_FindObjectsFinal"};
const std::vector<std::string> kEnd = {"C_Logout", "C_CloseSession"};
// In order: open, login, the three search calls, one attribute read, logout, close.
const std::vector<std::string> kReadPublicKey =
    Concat({kOpenAndLogin, kSearch, {"C_GetAttributeValue"}, kEnd});

void KeyTokenTest::SetUp() {
  TokenTest::SetUp();
  // The length comes from strlen, so the terminator is not sent. ASSERT stops SetUp here, so no
  // key is added under an unverified PIN.
  ASSERT_EQ(VEXA_VerifyPin(nullptr, 0, reinterpret_cast<const uint8_t *>(kUserPin),
                           static_cast<uint32_t>(std::strlen(kUserPin))),
            0);
  AddKey(CKO_PRIVATE_KEY, kKeyId, modulus_, exponent_);
  // Clears the setup's own records, so each test sees only what its body causes.
  ClearRecords();
}

CK_OBJECT_HANDLE KeyTokenTest::AddKey(CK_OBJECT_CLASS keyClass, const char *id,
                                      const Bytes &modulus, const Bytes &exponent) {
  const CK_KEY_TYPE rsa = CKK_RSA;
  // Only a private key is a private object; a public key is readable without login.
  const CK_BBOOL isPrivate = keyClass == CKO_PRIVATE_KEY ? CK_TRUE : CK_FALSE;
  const CK_ATTRIBUTE key[] = {
      Attribute::Number(CKA_CLASS, keyClass),
      Attribute::Number(CKA_KEY_TYPE, rsa),
      Attribute::Text(CKA_ID, id),
      Attribute::Flag(CKA_TOKEN, kTrue),
      Attribute::Flag(CKA_PRIVATE, isPrivate),
      Attribute::Flag(CKA_SIGN, kTrue),
      Attribute::Flag(CKA_DECRYPT, kTrue),
      Attribute::Flag(CKA_ENCRYPT, kTrue),
      Attribute::Bytes(CKA_MODULUS, modulus.data(), modulus.size()),
      Attribute::Bytes(CKA_PUBLIC_EXPONENT, exponent.data(), exponent.size()),
  };
  CK_OBJECT_HANDLE handle = 0;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in void functions. On
  // failure the handle stays 0.
  EXPECT_EQ(Control().AddObject(key, CountOf(key), &handle), CKR_OK);
  return handle;
}

std::size_t KeyTokenTest::CountKeys(CK_OBJECT_CLASS keyClass, const char *id) {
  const CK_ATTRIBUTE search[] = {
      Attribute::Number(CKA_CLASS, keyClass),
      Attribute::Text(CKA_ID, id),
  };
  // Matches class and id; CountWithId below matches the id alone, in any class.
  return Control().CountObjects(search, CountOf(search));
}

std::size_t KeyTokenTest::CountWithId(const char *id) {
  const CK_ATTRIBUTE search[] = {
      Attribute::Text(CKA_ID, id),
  };
  return Control().CountObjects(search, CountOf(search));
}

}  // namespace vexa::test
