// VEXA_Sign against the test module: how the data is chosen and signed, the
// search template, and the login results it accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_token_test.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The trace texts that name the mechanism the export chose.
constexpr const char *kPkcsLine = "      ======>CKM_RSA_PKCS";
constexpr const char *kRawLine = "      ======>CKM_RSA_X_509";

// A block of 128 bytes with `padding` bytes of padding.
Bytes Type01(std::size_t padding, uint8_t leading = 0x00) {
  // 1 leading + 1 type + `padding` + 1 separator + (125 − padding) payload = 128 bytes, so padding
  // must be at most 125. Type01(105) has a 20-byte payload.
  return Block(leading, 0x01, Bytes(padding, 0xFF), Pattern(125 - padding, 0x80));
}
Bytes Type02(std::size_t padding) {
  return Block(0x00, 0x02, NonZero(padding), Pattern(125 - padding, 0x80));
}

struct Choice {
  const char *name;
  Bytes data;
  const char *mechanismLine;
  const char *mechanism;
  // The bytes that C_Sign is expected to receive.
  Bytes signedBytes;
};

void PrintTo(const Choice &c, std::ostream *os) { *os << c.name; }

Bytes Tail(const Bytes &bytes, std::size_t count) {
  // count must not exceed bytes.size().
  return Bytes(bytes.end() - count, bytes.end());
}

std::vector<Choice> Choices() {
  Bytes allFF(128, 0xFF);
  allFF[0] = 0x00;
  allFF[1] = 0x01;
  const Bytes data20 = Pattern(20, 0x90);
  // The first three cases sign the payload after the separator: 20, 117 and 105 bytes. A leading
  // 0x55 is still unwrapped, and its payload equals that of Type01(20). With 7 padding bytes, or
  // with no separator, the whole block is signed raw under CKM_RSA_X_509. 125 bytes of padding
  // leave an empty payload. Lengths other than 128 are signed as given.
  return {
      {"type01_block_payload", Type01(105), kPkcsLine, "CKM_RSA_PKCS", Tail(Type01(105), 20)},
      {"type02_block_payload", Type02(8), kPkcsLine, "CKM_RSA_PKCS", Tail(Type02(8), 117)},
      {"type01_leading_byte_not_zero", Type01(20, 0x55), kPkcsLine, "CKM_RSA_PKCS",
       Tail(Type01(20), 105)},
      {"type01_seven_padding_bytes_raw", Type01(7), kRawLine, "CKM_RSA_X_509", Type01(7)},
      {"type02_seven_padding_bytes_raw", Type02(7), kRawLine, "CKM_RSA_X_509", Type02(7)},
      {"no_separator_raw", allFF, kRawLine, "CKM_RSA_X_509", allFF},
      {"type01_empty_payload", Type01(125), kPkcsLine, "CKM_RSA_PKCS", {}},
      {"twenty_bytes", data20, kPkcsLine, "CKM_RSA_PKCS", data20},
      {"127_bytes_unchanged", Tail(Type01(105), 127), kPkcsLine, "CKM_RSA_PKCS",
       Tail(Type01(105), 127)},
      {"129_bytes_unchanged", Block(0x00, 0x01, Bytes(105, 0xFF), Pattern(21, 0x80)), kPkcsLine,
       "CKM_RSA_PKCS", Block(0x00, 0x01, Bytes(105, 0xFF), Pattern(21, 0x80))},
      {"256_bytes_unchanged", Pattern(256, 0x99), kPkcsLine, "CKM_RSA_PKCS", Pattern(256, 0x99)},
  };
}

std::string Data(const Bytes &bytes) {
  // An empty payload prints as "" rather than as hex.
  return "data[" + std::to_string(bytes.size()) + "]=" + (bytes.empty() ? "\"\"" : Hex(bytes));
}

using SignTest = KeyTokenTest;

class SignChoice : public KeyTokenTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(SignChoice, SignsThePayloadOrTheWholeBlock) {
  const Choice &c = GetParam();
  uint8_t signature[512];
  uint32_t length = sizeof signature;

  // Under CKM_RSA_PKCS a 1024-bit key signs at most 117 bytes; the token
  // refuses more, and C_Sign's failure is -17.
  const bool fits = std::string(c.mechanism) == "CKM_RSA_X_509" || c.signedBytes.size() <= 117;
  // For example, the 129-byte and 256-byte cases exceed 117 and expect -17, while the 117-byte
  // type 02 payload still fits.
  EXPECT_EQ(VEXA_Sign(nullptr, kKeyId, 0, c.data.data(), static_cast<uint32_t>(c.data.size()),
                      signature, &length),
            fits ? 0 : -17);

  const std::vector<std::string> timeline = Timeline();
  // Only the first four entries are common to success and refusal; later entries differ.
  ASSERT_GE(timeline.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(timeline.begin(), timeline.begin() + 4),
              ElementsAre(Traced("======>VEXA_Sign starting"), Traced(kKeyId),
                          Traced(c.mechanismLine), Dump(c.signedBytes)));
  // Even a refused sign makes exactly one C_SignInit and one C_Sign.
  const auto init = Module().Calls("C_SignInit");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_THAT(init[0], HasSubstr(std::string("mechanism=") + c.mechanism + ", param[0]=null"));
  const auto sign = Module().Calls("C_Sign");
  ASSERT_EQ(sign.size(), 1u);
  EXPECT_THAT(sign[0], HasSubstr(Data(c.signedBytes)));
}

INSTANTIATE_TEST_SUITE_P(Data, SignChoice, ::testing::ValuesIn(Choices()),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(SignTest, RunsTheSessionProcedureWithTheCachedPin) {
  const Bytes data = Pattern(20, 0x90);
  uint8_t signature[128];
  uint32_t length = sizeof signature;

  ASSERT_EQ(VEXA_Sign(nullptr, kKeyId, 0, data.data(), 20, signature, &length), 0);

  EXPECT_EQ(length, 128u);
  // The full order: four trace lines, one session with login, search, sign, logout and close, then
  // the success trace.
  EXPECT_THAT(Timeline(),
              ElementsAre(Traced("======>VEXA_Sign starting"), Traced(kKeyId), Traced(kPkcsLine),
                          Dump(data), "C_OpenSession", "C_Login", "C_FindObjectsInit",
                          "C_FindObjects", "C_FindObjectsFinal", "C_SignInit", "C_Sign", "C_Logout",
                          "C_CloseSession", Traced("======>VEXA_Sign succeed")));
  EXPECT_THAT(Module().Calls("C_OpenSession"),
              ElementsAre(HasSubstr("C_OpenSession(slot=0, flags=0x6, app=null, notify=null)")));
  EXPECT_THAT(Module().Calls("C_Login"), ElementsAre(HasSubstr("user=CKU_USER, pin[4]=\"1234\"")));
  EXPECT_THAT(Module().Calls("C_FindObjectsInit"),
              ElementsAre(HasSubstr("template=[" + NumberAttribute("CKA_CLASS", 3) +
                                    ", CKA_ID[3]=\"k01\"]")));
  EXPECT_THAT(Module().Calls("C_FindObjects"), ElementsAre(HasSubstr("max=1")));
  EXPECT_THAT(Module().Calls("C_Sign"), ElementsAre(HasSubstr("signature=buf, room=128")));
  ExpectCleanModule();
}

TEST_F(SignTest, DataOverTheWorkingBufferIsRefusedBeforeAnySession) {
  const Bytes data = Pattern(257, 0x90);
  uint8_t signature[128];
  uint32_t length = sizeof signature;

  // Too long for the 256-byte buffer, so it is refused without any module call.
  EXPECT_EQ(VEXA_Sign(nullptr, kKeyId, 0, data.data(), 257, signature, &length), -17);

  EXPECT_TRUE(Module().Journal().empty());
}

TEST_F(SignTest, AcceptsAUserAlreadyLoggedIn) {
  // The module is scripted to answer C_Login with CKR_USER_ALREADY_LOGGED_IN. Signing still
  // succeeds and the session still ends with a logout.
  Control().Script("C_Login", 1, CKR_USER_ALREADY_LOGGED_IN, 1);
  const Bytes data = Pattern(20, 0x90);
  uint8_t signature[128];
  uint32_t length = sizeof signature;

  EXPECT_EQ(VEXA_Sign(nullptr, kKeyId, 0, data.data(), 20, signature, &length), 0);

  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_Login", "C_FindObjectsInit",
                                       "C_FindObjects", "C_FindObjectsFinal", "C_SignInit",
                                       "C_Sign", "C_Logout", "C_CloseSession"));
  ExpectCleanModule();
}

// With a wrong PIN in the cache the module's own answer comes back.
TEST_F(SignTest, ReturnsTheModulesRefusalOfTheCachedPin) {
  // The token's PINs change, so the cached "1234" no longer matches.
  Control().SetPins("9999", "87654321");
  const Bytes data = Pattern(20, 0x90);
  uint8_t signature[128];
  uint32_t length = sizeof signature;

  // 160 is 0xA0, CKR_PIN_INCORRECT, passed back as the module's positive code.
  EXPECT_EQ(VEXA_Sign(nullptr, kKeyId, 0, data.data(), 20, signature, &length), 160);

  // After the failed login there is no search and no logout, but the session is still closed.
  EXPECT_THAT(CallNames(), ElementsAre("C_OpenSession", "C_Login", "C_CloseSession"));
  ExpectCleanModule();
}

}  // namespace
}  // namespace vexa::test
