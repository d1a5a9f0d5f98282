// Key operations against the test module: the user PIN is verified (so the
// cache holds it) and the private key "k01" (1024 bits, exponent 65537) lies
// on the token, as a key pair made by the library does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding/pkcs11.h"
#include "blocks.h"
#include "timeline.h"

namespace vexa::test {

inline constexpr const char *kKeyId = "k01";
inline constexpr const char *kUserPin = "1234";

// A byte string as the journal prints one that is not plain text.
std::string Hex(const Bytes &bytes);
// The trace dump of a failed call's result.
std::string Dump(CK_RV rv);
// The trace dump of a byte run.
std::string Dump(const Bytes &bytes);
// "trace:" and the line, as the timeline shows a trace line.
std::string Traced(const std::string &line);

// Pieces of the module's call sequences, as the timeline shows them.
extern const std::vector<std::string> kOpenAndLogin;   // C_OpenSession, C_Login
extern const std::vector<std::string> kSearch;         // the three search calls
extern const std::vector<std::string> kEnd;            // C_Logout, C_CloseSession
extern const std::vector<std::string> kReadPublicKey;  // a whole VEXA_GetPublicKey

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts);

class KeyTokenTest : public TokenTest {
 protected:
  void SetUp() override;

  // Puts an RSA key object straight on the token; private keys are private
  // objects, public keys are not.
  CK_OBJECT_HANDLE AddKey(CK_OBJECT_CLASS keyClass, const char *id, const Bytes &modulus,
                          const Bytes &exponent);
  std::size_t CountKeys(CK_OBJECT_CLASS keyClass, const char *id);
  std::size_t CountWithId(const char *id);

  const Bytes modulus_ = Pattern(128, 0xC1);
  const Bytes exponent_ = {0x01, 0x00, 0x01};
};

}  // namespace vexa::test
