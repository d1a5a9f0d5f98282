// Every heap allocation of the DER round trip refused in turn: each failure
// gives its code, writes no output and leaves nothing allocated.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "key_record.h"
#include "keys/key_records.h"
#include "test_numbers.h"
#include "verifier/der_alloc_seam.h"
#include "verifier/der_decode.h"
#include "verifier/der_encode.h"
#include "verifier/verify.h"

namespace vexa::verifier {
namespace {

using test::NumberSource;
using test::PublicKeyRecord;
using test::RsaPublicKeyDer;

// Serves allocations from the C heap except the one numbered `refuse`
// (counting from 0), and keeps the blocks it has handed out.
class RefusingAllocator final : public DerAllocator {
 public:
  explicit RefusingAllocator(int refuse) : refuse_(refuse) { previous_ = SetDerAllocator(this); }
  ~RefusingAllocator() override { SetDerAllocator(previous_); }

  void *Allocate(std::size_t size) override {
    if (count_++ == refuse_) return nullptr;
    void *block = std::malloc(size);
    held_.insert(block);
    return block;
  }
  void Release(void *block) override {
    EXPECT_EQ(held_.erase(block), 1u) << "released a block not handed out";
    std::free(block);
  }
  bool Refused() const { return count_ > refuse_; }
  std::size_t Held() const { return held_.size(); }

 private:
  int refuse_;
  int count_ = 0;
  std::set<void *> held_;
  DerAllocator *previous_ = nullptr;
};

// Runs `attempt` with allocation 0, 1, 2, ... refused until one run needs
// fewer allocations; returns how many runs saw a refusal.
template <typename Attempt>
int RefuseEachAllocation(Attempt &&attempt) {
  for (int refuse = 0;; ++refuse) {
    RefusingAllocator allocator(refuse);
    attempt(refuse, allocator);
    EXPECT_EQ(allocator.Held(), 0u) << "leak with allocation " << refuse << " refused";
    if (!allocator.Refused()) return refuse;
  }
}

std::vector<uint8_t> Modulus(std::size_t bytes) {
  NumberSource source(50);
  auto modulus = source.Bytes(bytes);
  modulus[0] |= 0x80;
  modulus[bytes - 1] |= 1;
  return modulus;
}

// Records of each nominal size, and the longest encoding there is.
std::vector<std::vector<uint8_t>> Records() {
  return {PublicKeyRecord(Modulus(64), {0x03}), PublicKeyRecord(Modulus(128), {0x01, 0x00, 0x01}),
          PublicKeyRecord(Modulus(256), {0x01, 0x00, 0x01}),
          PublicKeyRecord(Modulus(256), Modulus(256))};
}

TEST(DerAllocationFailureTest, EncoderFailsWithMinusOne) {
  for (const auto &record : Records()) {
    std::vector<uint8_t> encoding(kMaxPublicKeyDer);
    uint32_t encodingLength = 0;
    ASSERT_EQ(
        EncodePublicKeyDer(record.data(), encoding.data(), &encodingLength, 256, kMaxPublicKeyDer),
        0);
    encoding.resize(encodingLength);
    const int refusals = RefuseEachAllocation([&](int refuse, RefusingAllocator &allocator) {
      std::vector<uint8_t> out(kMaxPublicKeyDer, 0xEE);
      uint32_t length = 0xFFFFFFFF;
      const int32_t result =
          EncodePublicKeyDer(record.data(), out.data(), &length, 256, kMaxPublicKeyDer);
      if (allocator.Refused()) {
        EXPECT_EQ(result, -1) << refuse;
        EXPECT_EQ(length, 0xFFFFFFFFu) << refuse;
        EXPECT_EQ(out, std::vector<uint8_t>(kMaxPublicKeyDer, 0xEE)) << refuse;
      } else {
        EXPECT_EQ(result, 0);
        out.resize(length);
        EXPECT_EQ(out, encoding);
      }
    });
    EXPECT_GT(refusals, 0);
    RecordProperty("allocations_" + std::to_string(encodingLength), refusals);
  }
}

// Encodings with two members and with a third one, which is copied too.
TEST(DerAllocationFailureTest, DecoderFailsWithOne) {
  const std::vector<uint8_t> f4 = {0x01, 0x00, 0x01};
  const struct {
    const char *name;
    std::vector<uint8_t> der;
  } cases[] = {
      {"1024", RsaPublicKeyDer(Modulus(128), f4)},
      {"2048", RsaPublicKeyDer(Modulus(256), f4)},
      {"third_member", test::DerElementOf(0x30, test::Concat({test::DerElementOf(0x02, {0x05}),
                                                              test::DerElementOf(0x02, {0x03}),
                                                              test::DerElementOf(0x05, {})}))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int refusals = RefuseEachAllocation([&](int refuse, RefusingAllocator &allocator) {
      SoftPublicKey key;
      const int32_t result =
          DecodePublicKeyDer(c.der.data(), static_cast<uint32_t>(c.der.size()), &key);
      EXPECT_EQ(result, allocator.Refused() ? 1 : 0) << refuse;
    });
    EXPECT_GT(refusals, 0);
    RecordProperty(std::string("allocations_") + c.name, refusals);
  }
}

TEST(DerAllocationFailureTest, VerifyFailsWithTheCodeOfTheStepRefused) {
  const auto modulus = Modulus(128);
  const auto record = PublicKeyRecord(modulus, {0x01, 0x00, 0x01});
  std::vector<uint8_t> signature(128, 0x01);

  // How many allocations the encoder makes: refusing any of them is -6,
  // refusing a later one (the decoder's) is 1.
  const int encoderAllocations = RefuseEachAllocation([&](int, RefusingAllocator &) {
    uint32_t length = 0;
    EncodePublicKeyDer(record.data(), nullptr, &length, 256, 0);
  });
  const int refusals = RefuseEachAllocation([&](int refuse, RefusingAllocator &allocator) {
    std::vector<uint8_t> output(128, 0xEE);
    uint32_t outputLength = 0xFFFFFFFF;
    const int32_t result =
        Verify("", 0, record.data(), signature.data(), 128, output.data(), &outputLength);
    if (!allocator.Refused()) {
      EXPECT_EQ(result, 0);
      return;
    }
    if (refuse < encoderAllocations) {
      EXPECT_EQ(result, kVerifyKeyNotEncodable) << refuse;
      EXPECT_EQ(outputLength, 0xFFFFFFFFu) << refuse;
    } else {
      EXPECT_EQ(result, 1) << refuse;
      EXPECT_EQ(outputLength, 128u) << refuse;
    }
    EXPECT_EQ(output, std::vector<uint8_t>(128, 0xEE)) << refuse;
  });
  EXPECT_GT(refusals, encoderAllocations);
  RecordProperty("allocations", refusals);
}

}  // namespace
}  // namespace vexa::verifier
