// Tests of a stand-in module on its own: the module is loaded by its bare
// file name (ModuleUnderTest), reset, initialised, and driven through its
// function list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "module_under_test.h"

namespace vexa::test {

using ByteVector = std::vector<std::uint8_t>;

inline constexpr CK_FLAGS kRwSession = CKF_SERIAL_SESSION | CKF_RW_SESSION;
inline constexpr CK_MECHANISM_TYPE kVendorMechanism = CKM_VENDOR_DEFINED + 0x21;

// A template that owns its values; attributes read like a table:
//   Template().Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, true).Text(CKA_LABEL, "x")
class Template {
 public:
  Template &Number(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  Template &Flag(CK_ATTRIBUTE_TYPE type, bool value);
  Template &Bytes(CK_ATTRIBUTE_TYPE type, const ByteVector &value);
  Template &Text(CK_ATTRIBUTE_TYPE type, const std::string &value);
  Template &Empty(CK_ATTRIBUTE_TYPE type);

  CK_ATTRIBUTE *data() { return attributes_.data(); }
  CK_ULONG size() const { return static_cast<CK_ULONG>(attributes_.size()); }

 private:
  std::deque<ByteVector> values_;
  std::vector<CK_ATTRIBUTE> attributes_;
};

// The eight attributes of the session-key cipher's temporary key.
Template SessionKeyTemplate(const ByteVector &key);
// The private-key template with which the library generates key pairs
// (without the identifier), and the public one.
Template GeneratedPublicTemplate(const std::string &id, CK_ULONG bits);
Template GeneratedPrivateTemplate(const std::string &id);

// The library's temporary public key for encryption (a session object).
Template EncryptionKeyTemplate(const ByteVector &modulus, const ByteVector &exponent);

ByteVector Bytes(const std::string &text);

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Called between the reset and C_Initialize.
  virtual void BeforeInitialize() {}

  CK_FUNCTION_LIST &F() { return module_->Functions(); }
  const VexaModuleControl &Control() { return module_->Control(); }
  ModuleUnderTest &Module() { return *module_; }

  CK_SESSION_HANDLE Open(CK_FLAGS flags = kRwSession);
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string &pin);
  std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE session, Template pattern);
  CK_OBJECT_HANDLE CreateData(CK_SESSION_HANDLE session, const std::string &label,
                              const std::string &value, bool isPrivate = false);
  // Generates an RSA key pair with the library's templates.
  CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, const std::string &id, CK_ULONG bits,
                        CK_OBJECT_HANDLE &publicKey, CK_OBJECT_HANDLE &privateKey);
  // The attribute's value; empty when it cannot be read.
  ByteVector Read(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
  // Runs a whole single-part operation; the result's size is what the
  // module reported.
  CK_RV Run(CK_RV(CK_CALL *init)(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE),
            CK_RV(CK_CALL *run)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                CK_ULONG_PTR),
            CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
            ByteVector input, ByteVector &output);

 private:
  std::unique_ptr<ModuleUnderTest> module_;
};

}  // namespace vexa::test
