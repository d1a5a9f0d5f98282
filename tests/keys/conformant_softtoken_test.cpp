// The soft token in strict mode refuses the library's fixed templates as
// conformant modules do. The key operations still make their keys, through
// the one retry with the conformant subset that the module's journal shows,
// and the keys work: checked with OpenSSL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "blocks.h"
#include "keys/key_records.h"
#include "module_under_test.h"
#include "openssl_rsa.h"
#include "soft_token_fixture.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char *kKeyId = "strict-key";

class StrictSoftToken : public SoftTokenFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv("VEXA_SOFTTOKEN_STRICT", "1", 1), 0);
    SoftTokenFixture::SetUp();
    module_ = std::make_unique<ModuleUnderTest>();
    // The soft token journals nothing unless asked.
    module_->Control().SwitchJournal(1);
  }
  void TearDown() override {
    module_->Control().SwitchJournal(0);
    module_.reset();
    SoftTokenFixture::TearDown();
    unsetenv("VEXA_SOFTTOKEN_STRICT");
  }

  // The results of the journal's calls of `function`, in order.
  std::vector<std::string> Results(const std::string &function) const {
    std::vector<std::string> results;
    for (const std::string &entry : module_->Calls(function)) {
      const std::size_t start = entry.find(") = ") + 4;
      results.push_back(entry.substr(start, entry.find(" -> ", start) - start));
    }
    return results;
  }
  std::vector<std::string> Calls(const std::string &function) const {
    return module_->Calls(function);
  }

  Bytes PublicRecord() {
    Bytes record(keys::public_record::kSize, 0);
    EXPECT_EQ(VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()), 0);
    return record;
  }
  Bytes Sign(const Bytes &data) {
    Bytes signature(128);
    uint32_t length = static_cast<uint32_t>(signature.size());
    EXPECT_EQ(VEXA_Sign(nullptr, kKeyId, 0, data.data(), static_cast<uint32_t>(data.size()),
                        signature.data(), &length),
              0);
    signature.resize(length);
    return signature;
  }

 private:
  std::unique_ptr<ModuleUnderTest> module_;
};

TEST_F(StrictSoftToken, GeneratesThePairOnTheSecondCall) {
  ASSERT_EQ(VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024), 0);

  EXPECT_THAT(Results("C_GenerateKeyPair"), ElementsAre("CKR_ATTRIBUTE_READ_ONLY", "CKR_OK"));
  EXPECT_THAT(Calls("C_GenerateKeyPair")[1], Not(HasSubstr("CKA_LOCAL")));
  Pkey key = PublicKeyFromRecord(PublicRecord().data());
  ASSERT_TRUE(key);
  const Bytes data = Pattern(20, 0x3C);
  EXPECT_EQ(Recover(key.get(), Sign(data), RSA_PKCS1_PADDING), data);
}

TEST_F(StrictSoftToken, ImportsThePairOnTheSecondCall) {
  Pkey key = GenerateRsa1024();
  ASSERT_TRUE(key);
  Bytes record = PrivateRecordOf(key.get());

  ASSERT_EQ(VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data()), 0);

  EXPECT_THAT(Results("C_CreateObject"), ElementsAre("CKR_ATTRIBUTE_READ_ONLY", "CKR_OK"));
  const Bytes data = Pattern(33, 0x5A);
  EXPECT_EQ(Recover(key.get(), Sign(data), RSA_PKCS1_PADDING), data);
}

// The temporary public key has two refused attributes: the soft token names
// the read-only one, and the retry leaves out both.
TEST_F(StrictSoftToken, EncryptsWithTheCallersRecordOnTheSecondCall) {
  Pkey key = GenerateRsa1024();
  ASSERT_TRUE(key);
  Bytes record = PrivateRecordOf(key.get());
  record.resize(keys::public_record::kSize);
  const Bytes secret = Pattern(40, 0x21);
  Bytes ciphertext(128);
  uint32_t length = static_cast<uint32_t>(ciphertext.size());

  ASSERT_EQ(VEXA_PublicEncrypt(nullptr, kKeyId, 0, record.data(), secret.data(),
                               static_cast<uint32_t>(secret.size()), ciphertext.data(), &length),
            0);

  EXPECT_THAT(Results("C_CreateObject"), ElementsAre("CKR_ATTRIBUTE_READ_ONLY", "CKR_OK"));
  EXPECT_THAT(Calls("C_CreateObject")[1],
              AllOf(Not(HasSubstr("CKA_MODULUS_BITS")), Not(HasSubstr("CKA_DECRYPT"))));
  EXPECT_THAT(Calls("C_DestroyObject"), ElementsAre(EndsWith("CKR_OK")));
  ciphertext.resize(length);
  EXPECT_EQ(Decrypt(key.get(), ciphertext), secret);
}

}  // namespace
}  // namespace vexa::test
