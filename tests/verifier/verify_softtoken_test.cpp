// VEXA_Verify end to end on the soft token: a key pair generated there, a
// block signed with VEXA_Sign, and the signature verified with the key read
// from the token and with the record VEXA_GetPublicKey hands out.
#include <gtest/gtest.h>

#include "keys/key_records.h"
#include "soft_token_fixture.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

constexpr const char *kKeyId = "verify-key";

class VerifySoftToken : public SoftTokenFixture {
 protected:
  void SetUp() override {
    SoftTokenFixture::SetUp();
    ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);
    record_.assign(keys::public_record::kSize, 0);
    ASSERT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record_.data()), 0);
  }

  std::vector<uint8_t> Sign(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> signature(128);
    uint32_t length = static_cast<uint32_t>(signature.size());
    EXPECT_EQ(VEXA_Sign(nullptr, kKeyId, 0, data.data(), static_cast<uint32_t>(data.size()),
                        signature.data(), &length),
              0);
    EXPECT_EQ(length, 128u);
    return signature;
  }

  // The block VEXA_Verify recovers, with the key from the token (no record)
  // or from the record.
  std::vector<uint8_t> Recover(const std::vector<uint8_t> &signature, const uint8_t *record) {
    std::vector<uint8_t> output(128, 0xEE);
    uint32_t outputLength = 0;
    EXPECT_EQ(VEXA_Verify(nullptr, kKeyId, 0, record, signature.data(),
                          static_cast<uint32_t>(signature.size()), output.data(), &outputLength),
              0);
    EXPECT_EQ(outputLength, 128u);
    return output;
  }

  std::vector<uint8_t> record_;
};

TEST_F(VerifySoftToken, RecoversARawBlockSignedOnTheToken) {
  std::vector<uint8_t> block(128);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x42 + i);
  block[0] = 0x00;  // below the modulus; 0x42 next is no PKCS#1 block type, so signed raw
  const auto signature = Sign(block);
  EXPECT_EQ(Recover(signature, nullptr), block);
  EXPECT_EQ(Recover(signature, record_.data()), block);
}

TEST_F(VerifySoftToken, RecoversThePaddedBlockOfSignedData) {
  const std::vector<uint8_t> data(20, 0x31);
  const auto block = Recover(Sign(data), nullptr);
  // 00 01, FF padding, 00, then the data.
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x01);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 2, block.end() - 21),
            std::vector<uint8_t>(128 - 2 - 21, 0xFF));
  EXPECT_EQ(block[128 - 21], 0x00);
  EXPECT_EQ(std::vector<uint8_t>(block.end() - 20, block.end()), data);
}

}  // namespace
}  // namespace vexa::test
