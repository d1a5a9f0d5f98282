// The token itself on the run's module through the library: binding,
// serial number, random bytes, PINs, the session-key cipher and formatting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <regex>
#include <string>

#include "blocks.h"
#include "format_checks.h"
#include "interop_test.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;

constexpr const char *kKeyId = "interop-key";

std::string Serial() {
  uint8_t icsn[VEXA_ICSN_SIZE];
  std::memset(icsn, 0xEE, sizeof icsn);
  if (VEXA_GetICSN(nullptr, icsn) != 0) return {};
  return std::string(reinterpret_cast<const char *>(icsn), sizeof icsn);
}

std::string Label(const CK_TOKEN_INFO &info) {
  return std::string(reinterpret_cast<const char *>(info.label), sizeof info.label);
}

std::string Padded(const char *text, std::size_t width) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

int32_t ChangePin(const char *current, const char *next) {
  return VEXA_ChangePin(nullptr, 0, reinterpret_cast<const uint8_t *>(current),
                        static_cast<uint32_t>(std::strlen(current)),
                        reinterpret_cast<const uint8_t *>(next),
                        static_cast<uint32_t>(std::strlen(next)));
}

int32_t UnblockPin(const char *officer, const char *user) {
  return VEXA_UnblockPin(nullptr, reinterpret_cast<const uint8_t *>(officer),
                         static_cast<uint32_t>(std::strlen(officer)),
                         reinterpret_cast<const uint8_t *>(user),
                         static_cast<uint32_t>(std::strlen(user)));
}

// AES-128 in ECB mode without padding, by OpenSSL.
Bytes AesEcb(bool encrypt, const Bytes &key, const Bytes &input) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  Bytes output(input.size());
  int length = 0;
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                        encrypt ? 1 : 0) <= 0 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) <= 0 ||
      EVP_CipherUpdate(context.get(), output.data(), &length, input.data(),
                       static_cast<int>(input.size())) <= 0) {
    return {};
  }
  output.resize(static_cast<std::size_t>(length));
  return output;
}

using InteropToken = InteropTest;

// Element 0 of the slot list is the token the test made, and VEXA_GetICSN
// hands out its serial number unchanged.
TEST_F(InteropToken, TheSerialNumberIsTheBoundTokens) {
  const std::string serial = Serial();

  EXPECT_THAT(InitialisedSerials(), ElementsAre(serial));
  EXPECT_TRUE(std::regex_match(serial, std::regex(Expected().serialShape))) << '"' << serial << '"';
  EXPECT_EQ(Serial(), serial);
}

TEST_F(InteropToken, BindingAgainKeepsTheTokenAndTheCachedPin) {
  VEXA_HANDLE again = nullptr;
  EXPECT_EQ(VEXA_Initialize(&again), 0) << "an initialised module counts as success";
  EXPECT_EQ(again, &Functions());
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  const Outcome before = PublicKey(kKeyId);

  Rebind();

  EXPECT_EQ(PublicKey(kKeyId).bytes, before.bytes) << "logged in with the cached PIN";
}

TEST_F(InteropToken, RandomBytesComeFromTheToken) {
  Bytes first(64, 0);
  Bytes second(64, 0);
  ASSERT_EQ(VEXA_GenerateRandomBytes(nullptr, first.data(), 64), 0);
  ASSERT_EQ(VEXA_GenerateSessionKey(nullptr, second.data(), 64), 0);

  EXPECT_NE(first, Bytes(64, 0));
  EXPECT_NE(first, second);
  EXPECT_EQ(VEXA_GenerateRandomBytes(nullptr, first.data(), 0), 0);
}

TEST_F(InteropToken, AWrongPinIsRefusedAndTheCachedOneStays) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  EXPECT_EQ(VerifyPin("0000"), -19);

  EXPECT_EQ(PublicKey(kKeyId).code, 0);
}

// The user PIN set by the owner (with the current PIN) or by the officer:
// a wrong proof is refused with the operation's code, and after the change
// the new PIN alone counts and the library logs in with it.
struct PinChange {
  const char *name;
  int32_t (*change)(const char *proof, const char *next);
  const char *wrongProof;
  int32_t refused;
  const char *proof;
};

void PrintTo(const PinChange &row, std::ostream *os) { *os << row.name; }

class InteropPinChange : public InteropTest, public ::testing::WithParamInterface<PinChange> {};

TEST_P(InteropPinChange, LeavesTheNewPinTheOneThatCounts) {
  const PinChange &row = GetParam();
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  EXPECT_EQ(row.change(row.wrongProof, "2468"), row.refused);

  ASSERT_EQ(row.change(row.proof, "2468"), 0);

  EXPECT_EQ(PublicKey(kKeyId).code, 0) << "the cache holds the new PIN";
  EXPECT_EQ(VerifyPin(kUserPin), -19);
  EXPECT_EQ(VerifyPin("2468"), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, InteropPinChange,
                         ::testing::Values(PinChange{"ChangePin", ChangePin, "0000", -53, kUserPin},
                                           PinChange{"UnblockPin", UnblockPin, "000000", 54,
                                                     kOfficerPin}),
                         [](const auto &row) { return std::string(row.param.name); });

// Where the token counts wrong PINs, the third locks the user PIN until
// the officer sets a new one; a signature then reports the refused login.
TEST_F(InteropToken, ThreeWrongPinsLockWhereTheTokenCountsThem) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VerifyPin("0000"), -19);

  if (Expected().userPinLocks) {
    EXPECT_EQ(VerifyPin(kUserPin), -19);
    EXPECT_EQ(Sign(kKeyId, Pattern(20, 0x31)).code, static_cast<int32_t>(CKR_PIN_LOCKED));
    ASSERT_EQ(UnblockPin(kOfficerPin, kUserPin), 0);
  }
  EXPECT_EQ(VerifyPin(kUserPin), 0);
  EXPECT_EQ(Sign(kKeyId, Pattern(20, 0x31)).code, 0);
}

// The cipher under mechanism 0x80000021 is the module's own: where it has
// none, C_GenerateKey refuses the key and the calls fail cleanly.
TEST_F(InteropToken, TheSessionKeyCipherIsTheModulesOwn) {
  const Bytes key = Pattern(16, 0x0B);
  const Bytes plain = Pattern(48, 0x21);
  Bytes sealed(48, 0);
  uint32_t sealedLength = 48;
  Bytes opened(48, 0);
  uint32_t openedLength = 48;

  const int32_t encrypt =
      VEXA_Encrypt(nullptr, 0, 0, key.data(), 0, plain.data(), 48, sealed.data(), &sealedLength);
  const int32_t decrypt =
      VEXA_Decrypt(nullptr, 0, 0, key.data(), 0, AesEcb(true, key, plain).data(), 48, opened.data(),
                   &openedLength);

  EXPECT_EQ(encrypt, Expected().sessionKeyEncrypt);
  EXPECT_EQ(decrypt, Expected().sessionKeyDecrypt);
  if (encrypt == 0) {
    EXPECT_EQ(sealed, AesEcb(true, key, plain));
  }
  if (decrypt == 0) {
    EXPECT_EQ(opened, plain);
  }
  // No session of the failed or finished calls is left (see TearDown), and
  // the token goes on working.
  Bytes random(16, 0);
  EXPECT_EQ(VEXA_GenerateRandomBytes(nullptr, random.data(), 16), 0);
}

// Formatting goes through the personalisation stand-in, which initialises
// the token under the officer PIN the test's token has, and stores the
// container record; formatting twice leaves one record.
TEST_F(InteropToken, FormattingPersonalisesTheTokenAndWritesItsRecord) {
  if (Expected().formatResult != 0) GTEST_SKIP() << "the module cannot be formatted";
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  ASSERT_EQ(WriteData("notes", Pattern(30, 0x11)), 0);
  const std::string serial = Serial();

  ASSERT_EQ(Format(), 0);
  ASSERT_EQ(Format(), 0);

  Rebind();
  EXPECT_EQ(Label(TokenInfo()), Padded("VRPW_BCIMCXB", 32));
  EXPECT_EQ(Serial(), serial);
  EXPECT_EQ(ReadContainerRecord(), ExpectedContainerRecord());
  EXPECT_EQ(CountObjects(CKO_DATA, CKA_LABEL, "file_CSP"), 1u);
  EXPECT_EQ(ReadData("notes").code, -50) << "the token was emptied";
  ASSERT_EQ(VerifyPin(kUserPin), 0);
  EXPECT_EQ(PublicKey(kKeyId).code, -7);
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
  EXPECT_EQ(Sign(kKeyId, Pattern(20, 0x31)).bytes.size(), 128u);
}

// openCryptoki's C_InitToken of a token whose officer PIN is not the
// module's default answers CKR_OK but leaves an officer who cannot log in
// (CKR_FUNCTION_FAILED), in this process or any later one: the stand-in's
// officer login fails, VEXA_Format gives -8, and the token is left emptied
// under the new label without a user PIN.
TEST_F(InteropToken, AFormatTheModuleBreaksLeavesTheTokenEmptied) {
  if (Expected().formatResult == 0) GTEST_SKIP() << "the module is formatted";
  ASSERT_EQ(WriteData("notes", Pattern(30, 0x11)), 0);

  EXPECT_EQ(Format(), Expected().formatResult);

  Rebind();
  EXPECT_EQ(Label(TokenInfo()), Padded("VRPW_BCIMCXB", 32));
  EXPECT_EQ(TokenInfo().flags & CKF_USER_PIN_INITIALIZED, 0u);
  EXPECT_EQ(ReadData("notes").code, -50);
  EXPECT_EQ(SetOfficerPin(kOfficerPin, kOfficerPin), CKR_FUNCTION_FAILED);
}

// Formatting initialises the token under the officer PIN "806427"; a token
// that has another one refuses, and keeps what it holds.
TEST_F(InteropToken, ATokenWithAnotherOfficerPinIsNotFormatted) {
  ASSERT_EQ(WriteData("notes", Pattern(30, 0x11)), 0);
  ASSERT_EQ(SetOfficerPin(kOfficerPin, "135790"), CKR_OK);

  EXPECT_EQ(Format(), -8);

  Rebind();
  EXPECT_EQ(ReadData("notes").bytes, Pattern(30, 0x11));
  EXPECT_EQ(ReadData("file_CSP").code, -50);
}

}  // namespace
}  // namespace vexa::test
