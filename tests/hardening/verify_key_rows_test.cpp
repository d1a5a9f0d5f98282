// The row of VEXA_Verify that the token decides: without a caller's record
// the key is read through VEXA_GetPublicKey, and a failure at any step of
// that read is -35 after the read's own clean-up, with the output and its
// length untouched and no succeed line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/template.h"
#include "failure_rows.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

constexpr const char *kKeyId = "v35";
constexpr const char *kUserPin = "1234";

std::vector<uint8_t> output;
uint32_t outputLength;

int32_t VerifyWithTheTokensKey() {
  output.assign(128, 0xEE);
  outputLength = 0xFFFFFFFF;
  const std::vector<uint8_t> signature(128, 0x01);
  return VEXA_Verify(nullptr, kKeyId, 0, nullptr, signature.data(), 128, output.data(),
                     &outputLength);
}

// The PIN cached and a 1024-bit private key under the identifier.
void TokenWithKey(const VexaModuleControl &control) {
  ASSERT_EQ(VEXA_VerifyPin(nullptr, 0, reinterpret_cast<const uint8_t *>(kUserPin),
                           static_cast<uint32_t>(std::strlen(kUserPin))),
            0);
  const std::vector<uint8_t> modulus(128, 0xC3);
  const std::vector<uint8_t> exponent = {0x01, 0x00, 0x01};
  const CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
  const CK_KEY_TYPE rsa = CKK_RSA;
  const CK_ATTRIBUTE key[] = {
      binding::Attribute::Number(CKA_CLASS, privateKey),
      binding::Attribute::Number(CKA_KEY_TYPE, rsa),
      binding::Attribute::Text(CKA_ID, kKeyId),
      binding::Attribute::Flag(CKA_TOKEN, binding::kTrue),
      binding::Attribute::Flag(CKA_PRIVATE, binding::kTrue),
      binding::Attribute::Bytes(CKA_MODULUS, modulus.data(), modulus.size()),
      binding::Attribute::Bytes(CKA_PUBLIC_EXPONENT, exponent.data(), exponent.size()),
  };
  CK_OBJECT_HANDLE handle = 0;
  ASSERT_EQ(control.AddObject(key, binding::CountOf(key), &handle), CKR_OK);
}

std::vector<FailureRow> Rows() {
  const std::vector<std::string> start = {"trace:======>VEXA_Verify starting", "C_OpenSession"};
  const std::vector<std::string> search = {"C_FindObjectsInit", "C_FindObjects",
                                           "C_FindObjectsFinal"};
  const std::vector<std::string> end = {"C_Logout", "C_CloseSession"};
  std::vector<FailureRow> rows;
  for (CK_RV rv : kRowResults) {
    rows.push_back({"C_OpenSession",
                    VerifyWithTheTokensKey,
                    "C_OpenSession",
                    1,
                    rv,
                    -35,
                    {"trace:======>VEXA_Verify starting", "C_OpenSession"},
                    TokenWithKey});
    rows.push_back({"C_FindObjectsInit", VerifyWithTheTokensKey, "C_FindObjectsInit", 1, rv, -35,
                    Steps({start, {"C_Login", "C_FindObjectsInit"}, end}), TokenWithKey});
    rows.push_back({"C_FindObjects", VerifyWithTheTokensKey, "C_FindObjects", 1, rv, -35,
                    Steps({start, {"C_Login"}, search, end}), TokenWithKey});
    rows.push_back({"C_GetAttributeValue", VerifyWithTheTokensKey, "C_GetAttributeValue", 1, rv,
                    -35, Steps({start, {"C_Login"}, search, {"C_GetAttributeValue"}, end}),
                    TokenWithKey});
  }
  // Unbound: the read fails at its first step; the module sees only the
  // C_Finalize that unbound the library.
  rows.push_back({"unbound",
                  [] {
                    VEXA_Finalize();
                    return VerifyWithTheTokensKey();
                  },
                  nullptr,
                  0,
                  CKR_OK,
                  -35,
                  {"C_Finalize", "trace:======>VEXA_Verify starting"}});
  return rows;
}

class VerifyKeyReadRows : public FailureRowTest {};

TEST_P(VerifyKeyReadRows, AreMinus35AndWriteNothing) {
  RunRow();
  EXPECT_EQ(outputLength, 0xFFFFFFFFu);
  EXPECT_EQ(output, std::vector<uint8_t>(128, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Rows, VerifyKeyReadRows, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
}  // namespace vexa::test
