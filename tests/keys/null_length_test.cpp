// The exports whose output length goes to the module as a CK_ULONG copy:
// a null length pointer reaches the module as null and gets the module's
// answer, as it would without the copy; the library never reads through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "key_token_test.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const uint8_t kSessionKey[VEXA_SESSION_KEY_SIZE] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                                    0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

const Bytes kInput = Pattern(16, 0x90);
uint8_t output[256];

// Each export with a null output length.
int32_t Sign() { return VEXA_Sign(nullptr, kKeyId, 0, kInput.data(), 16, output, nullptr); }
int32_t PublicEncrypt() {
  const Bytes record = PublicRecord(1024, Pattern(128, 0xC1), {0x01, 0x00, 0x01});
  return VEXA_PublicEncrypt(nullptr, kKeyId, 0, record.data(), kInput.data(), 16, output, nullptr);
}
int32_t PrivateDecrypt() {
  return VEXA_PrivateDecrypt(nullptr, kKeyId, 0, kInput.data(), 16, output, nullptr);
}
int32_t Encrypt() {
  return VEXA_Encrypt(nullptr, 0, 0, kSessionKey, 0, kInput.data(), 16, output, nullptr);
}
int32_t Decrypt() {
  return VEXA_Decrypt(nullptr, 0, 0, kSessionKey, 0, kInput.data(), 16, output, nullptr);
}

struct NullLength {
  const char *name;
  int32_t (*call)();
  const char *function;  // the module call that receives the null length
  int32_t expected;      // the code of that step's failure
};

void PrintTo(const NullLength &row, std::ostream *os) { *os << row.name; }

class NullOutputLength : public KeyTokenTest, public ::testing::WithParamInterface<NullLength> {};

TEST_P(NullOutputLength, ReachesTheModuleAsNull) {
  const NullLength &row = GetParam();

  EXPECT_EQ(row.call(), row.expected);

  // The test module refuses a null length word.
  EXPECT_THAT(Module().Calls(row.function),
              ElementsAre(HasSubstr("room=null) = CKR_ARGUMENTS_BAD")));
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(
    Exports, NullOutputLength,
    ::testing::Values(NullLength{"Sign", Sign, "C_Sign", -17},
                      NullLength{"PublicEncrypt", PublicEncrypt, "C_Encrypt", -28},
                      NullLength{"PrivateDecrypt", PrivateDecrypt, "C_Decrypt", -34},
                      NullLength{"Encrypt", Encrypt, "C_Encrypt", -62},
                      NullLength{"Decrypt", Decrypt, "C_Decrypt", -66}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vexa::test
