// The session-key cipher, random bytes and the serial number end to end on
// the soft token, whose vendor cipher is AES-128 in ECB mode on whole
// blocks; OpenSSL gives the expected ciphertext.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "binding/token_binding.h"
#include "soft_token_test.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::Each;

// This key is handed to the token and to the OpenSSL reference alike, so both must give the same
// ciphertext.
const uint8_t kSessionKey[VEXA_SESSION_KEY_SIZE] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                                    0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

std::vector<uint8_t> OpenSslAesEcb(const std::vector<uint8_t> &plain) {
  // Padding is turned off, so the input must be whole 16-byte blocks. Update then writes every
  // block, and no final call is made; the resize keeps only the bytes reported as written.
  std::vector<uint8_t> cipher(plain.size());
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, kSessionKey, nullptr);
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_EncryptUpdate(context, cipher.data(), &written, plain.data(), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(context);
  cipher.resize(static_cast<std::size_t>(written));
  return cipher;
}

class CipherSoftTokenTest : public SoftTokenTest {
 protected:
  using CipherExport = decltype(&VEXA_Encrypt);

  int32_t Run(CipherExport cipher, const std::vector<uint8_t> &input, uint8_t *output,
              uint32_t *length) {
    // Encrypt and Decrypt share one signature, so a single helper drives both. Every argument
    // except the key, input, output and length is null or zero.
    return cipher(nullptr, 0, 0, kSessionKey, 0, input.data(), static_cast<uint32_t>(input.size()),
                  output, length);
  }

  void ExpectNoKeyLeft() {
    EXPECT_EQ(CountClass(CKO_SECRET_KEY), 0u) << "the temporary key object must be gone";
    ExpectNoSessionLeft();
  }
};

TEST_F(CipherSoftTokenTest, RoundTripUnderTheCallersKey) {
  // 48 bytes make exactly three AES blocks of varied values.
  std::vector<uint8_t> plain(48);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 5 + 1);
  // The 64 bytes of room are more than needed; the result is cut to the length the call reports.
  std::vector<uint8_t> cipher(64, 0);
  uint32_t cipherLength = static_cast<uint32_t>(cipher.size());

  ASSERT_EQ(Run(VEXA_Encrypt, plain, cipher.data(), &cipherLength), 0);
  cipher.resize(cipherLength);
  EXPECT_EQ(cipher, OpenSslAesEcb(plain));

  std::vector<uint8_t> back(64, 0);
  uint32_t backLength = static_cast<uint32_t>(back.size());
  ASSERT_EQ(Run(VEXA_Decrypt, cipher, back.data(), &backLength), 0);
  back.resize(backLength);
  EXPECT_EQ(back, plain);
  ExpectNoKeyLeft();
}

TEST_F(CipherSoftTokenTest, TooSmallOutputFailsAndReportsTheNeededLength) {
  const std::vector<uint8_t> data(32, 0x42);
  uint8_t output[48];
  std::fill(std::begin(output), std::end(output), 0xEE);

  // Room for 16 of the 32 bytes: Encrypt returns −62 and Decrypt returns −66, each still reporting
  // the 32 bytes needed.
  uint32_t length = 16;
  EXPECT_EQ(Run(VEXA_Encrypt, data, output, &length), -62);
  EXPECT_EQ(length, 32u);
  ExpectNoKeyLeft();

  length = 16;
  EXPECT_EQ(Run(VEXA_Decrypt, data, output, &length), -66);
  EXPECT_EQ(length, 32u);
  ExpectNoKeyLeft();
  // Nothing was written past the room the caller gave.
  EXPECT_THAT(std::vector<uint8_t>(output + 16, output + 48), Each(0xEE));
}

TEST_F(CipherSoftTokenTest, NullOutputAsksForTheLengthOnly) {
  const std::vector<uint8_t> data(32, 0x42);
  uint32_t length = 0;

  // A null output with a zero length succeeds and only reports the size.
  EXPECT_EQ(Run(VEXA_Encrypt, data, nullptr, &length), 0);

  EXPECT_EQ(length, 32u);
  ExpectNoKeyLeft();
}

TEST_F(CipherSoftTokenTest, RandomBytesOfLengthZeroOneAndLarge) {
  uint8_t untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // A length of 0 writes nothing and still returns 0.
  EXPECT_EQ(VEXA_GenerateRandomBytes(nullptr, untouched, 0), 0);
  EXPECT_THAT(untouched, Each(0xEE));

  uint8_t one[2] = {0xEE, 0xEE};
  EXPECT_EQ(VEXA_GenerateRandomBytes(nullptr, one, 1), 0);
  EXPECT_EQ(one[1], 0xEE) << "one byte asked, one byte written";

  // Two 64 KiB draws, one through each export, must differ, and the first must not be all zeros.
  std::vector<uint8_t> first(65536, 0), second(65536, 0);
  EXPECT_EQ(VEXA_GenerateRandomBytes(nullptr, first.data(), 65536), 0);
  EXPECT_EQ(VEXA_GenerateSessionKey(nullptr, second.data(), 65536), 0);
  EXPECT_NE(first, second);
  EXPECT_NE(std::count(first.begin(), first.end(), 0), 65536);
  ExpectNoSessionLeft();
}

TEST_F(CipherSoftTokenTest, SerialNumberIsTheTokensSixteenBytesWithTheirBlanks) {
  CK_TOKEN_INFO info = {};
  ASSERT_EQ(Module().Functions().C_GetTokenInfo(binding::Binding().Slot(), &info), CKR_OK);
  // One extra byte past the serial shows whether a terminator is written.
  uint8_t icsn[VEXA_ICSN_SIZE + 1];
  std::fill(std::begin(icsn), std::end(icsn), 0xEE);

  EXPECT_EQ(VEXA_GetICSN(nullptr, icsn), 0);

  EXPECT_TRUE(std::equal(icsn, icsn + VEXA_ICSN_SIZE, info.serialNumber));
  EXPECT_EQ(icsn[VEXA_ICSN_SIZE], 0xEE) << "no terminator is added";
  // The token's serial number field has no zero bytes.
  EXPECT_EQ(std::count(icsn, icsn + VEXA_ICSN_SIZE, 0), 0);
  // The soft token's serial number is shorter than its field: blanks fill it.
  EXPECT_EQ(icsn[VEXA_ICSN_SIZE - 1], ' ');
  ExpectNoSessionLeft();
}

}  // namespace
}  // namespace vexa::test
