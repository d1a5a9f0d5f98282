// The fixture of the interoperability suite: every test gets a fresh token
// of the run's module (fresh_token.h), the library bound to it with
// VEXA_Initialize and the user PIN verified. The exports are called through
// the shared library, exactly as an application calls them; what the test
// reads back of the token it reads through the bound function list, in a
// session of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binding/pkcs11.h"
#include "fresh_token.h"

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

// An export's result code and the bytes it handed back (cut to the length
// it reported; empty on failure).
struct Outcome {
  int32_t code;
  Bytes bytes;
};

int32_t VerifyPin(const char *pin);
Outcome PublicKey(const char *keyId);
// Room for 256 bytes of output.
Outcome Sign(const char *keyId, const Bytes &data);
Outcome PublicEncrypt(const char *keyId, const Bytes *record, const Bytes &data);
Outcome PrivateDecrypt(const char *keyId, const Bytes &ciphertext);
Outcome Verify(const char *keyId, const Bytes *record, const Bytes &signature);
Outcome ReadData(const char *label);
Outcome PublicKeyCert(const char *label);
int32_t WriteData(const char *label, const Bytes &data);

// Lowercase hexadecimal of bytes, or of a text's bytes.
std::string Hex(const Bytes &bytes);
std::string Hex(const char *text);
// An object as InteropTest::UserObjects lists it.
std::string ObjectEntry(CK_OBJECT_CLASS objectClass, const char *id, const char *label);

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  InteropModule Module() const { return module_; }
  const ModuleExpectations &Expected() const { return ExpectationsFor(module_); }
  // The function list VEXA_Initialize handed out (valid while bound).
  CK_FUNCTION_LIST &Functions() const { return *functions_; }

  // VEXA_Finalize, then VEXA_Initialize again: the function list is read
  // afresh. The PIN cache stays.
  void Rebind();
  // VEXA_Format, which leaves the library unbound.
  int32_t Format();

  // The token's information, read for slot list element 0 as the library
  // reads it.
  CK_TOKEN_INFO TokenInfo() const;
  // The serial numbers of the initialised tokens of all slots with a token.
  std::vector<std::string> InitialisedSerials() const;
  // The objects of `objectClass` whose attribute `type` holds `value`,
  // searched in a session of the test's own; logged in as user with `pin`
  // when one is given, so that private objects are seen as well.
  std::size_t CountObjects(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE type,
                           const std::string &value, const char *pin = nullptr) const;
  // Every object the user sees, logged in on a session of the test's own,
  // each as "class id label" (each value's bytes in hexadecimal), sorted.
  std::vector<std::string> UserObjects();
  // Whether the application is logged in (as user or officer): the state of
  // a fresh session of the test's own.
  bool AnyoneLoggedIn() const;
  // A 1024-bit RSA pair under `id`, made in a session of the test's own with
  // a template every module of the suite takes; the module's result.
  CK_RV MakeKeyPair(const char *id);
  // A public token data object, made in a session of the test's own logged
  // in as user; the module's result.
  CK_RV MakeDataObject(const char *label, const Bytes &value);
  // Changes the security officer's PIN in a session of the test's own;
  // the module's result.
  CK_RV SetOfficerPin(const char *current, const char *next);
  // Runs `call` while a read/write session of the test's own is logged in
  // as user.
  template <typename Call>
  auto WhileLoggedIn(Call call) -> decltype(call()) {
    const CK_SESSION_HANDLE own = OpenLoggedIn();
    auto result = call();
    CloseLoggedIn(own);
    return result;
  }

 private:
  CK_SLOT_ID FirstSlot() const;
  CK_SESSION_HANDLE OpenLoggedIn();
  void CloseLoggedIn(CK_SESSION_HANDLE session);

  InteropModule module_ = InteropModule::kSoftToken;
  std::unique_ptr<FreshToken> token_;
  CK_FUNCTION_LIST *functions_ = nullptr;
};

}  // namespace vexa::test
