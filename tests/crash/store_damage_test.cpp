// Damaged stores, every way of one kind: each truncation and each single-bit
// flip of a valid store, found at C_Initialize or when a running module
// next reaches the token, is refused with CKR_DEVICE_ERROR and left as it
// is; the module serves again once the valid store is back. Damage that
// comes with a matching digest (the store rewritten by something that
// computed it anew) reaches the parser: a flipped bit is refused or read as
// another token, a cut payload is always refused, and neither ever crashes
// it (the sanitizer and memcheck runs watch the reads).
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

// Header: magic[8], version u32, payload length u64; the SHA-256 of all
// before it closes the file.
constexpr std::size_t kHeaderLength = 20;
constexpr std::size_t kDigestLength = 32;

struct Damage {
  const char *name;
  // Every damaged version of a valid store, passed to `each` in turn.
  void (*make)(const ByteVector &valid, const std::function<void(ByteVector)> &each);
};

void EveryTruncation(const ByteVector &valid, const std::function<void(ByteVector)> &each) {
  for (std::size_t length = 0; length < valid.size(); ++length) {
    each(ByteVector(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)));
  }
}

void EveryBitFlip(const ByteVector &valid, const std::function<void(ByteVector)> &each) {
  for (std::size_t bit = 0; bit < valid.size() * 8; ++bit) {
    ByteVector flipped = valid;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    each(std::move(flipped));
  }
}

const Damage kDamages[] = {{"EveryTruncation", EveryTruncation}, {"EveryBitFlip", EveryBitFlip}};

void PrintTo(const Damage &damage, std::ostream *out) { *out << damage.name; }

// The store with its payload length and digest made to match its content.
ByteVector Resealed(ByteVector store) {
  store.resize(store.size() - kDigestLength);
  const std::uint64_t payload = store.size() - kHeaderLength;
  for (int i = 0; i < 8; ++i) store[12 + i] = static_cast<std::uint8_t>(payload >> (56 - 8 * i));
  std::uint8_t digest[kDigestLength];
  unsigned int length = 0;
  EVP_Digest(store.data(), store.size(), digest, &length, EVP_sha256(), nullptr);
  store.insert(store.end(), digest, digest + length);
  return store;
}

class SoftTokenStoreDamage : public SoftTokenTest {
 protected:
  // These tests rewrite the store thousands of times: its folder goes to
  // memory (/dev/shm) where there is one, which a store's content does not
  // depend on.
  void BeforeInitialize() override {
    const char *current = std::getenv("TMPDIR");
    const std::string kept = current != nullptr ? current : "";
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    SoftTokenTest::BeforeInitialize();
    if (current != nullptr) {
      setenv("TMPDIR", kept.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // A store with a public and a private data object: every field of the
  // format, with values short enough for a flip of each of their bits.
  ByteVector TwoObjectStore() {
    const CK_SESSION_HANDLE session = Open();
    EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
    CreateData(session, "public", "public value");
    CreateData(session, "private", "private value", true);
    EXPECT_EQ(F().C_Finalize(nullptr), CKR_OK);
    return StoreBytes();
  }

  // Puts `bytes` in place of the store as another process would: a new file
  // renamed over it, so that a running module sees a store it has not read.
  void ReplaceStore(const ByteVector &bytes) const {
    const std::filesystem::path temporary = Folder() / "replacement";
    std::ofstream(temporary, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::filesystem::rename(temporary, StorePath());
  }
};

class SoftTokenDamagedStore : public SoftTokenStoreDamage,
                              public ::testing::WithParamInterface<Damage> {};

TEST_P(SoftTokenDamagedStore, IsRefusedAtInitialiseAndLeftUntouched) {
  CreateData(Open(), "data", "value");
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  const ByteVector valid = StoreBytes();
  GetParam().make(valid, [&](ByteVector damaged) {
    WriteStore(damaged);
    ASSERT_EQ(F().C_Initialize(nullptr), CKR_DEVICE_ERROR);
    ASSERT_EQ(StoreBytes(), damaged);
  });
  WriteStore(valid);
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 1u);
}

TEST_P(SoftTokenDamagedStore, IsRefusedAtTheNextCallAndTheValidStoreServesAgain) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "data", "value");
  const ByteVector valid = StoreBytes();
  Template data;
  data.Number(CKA_CLASS, CKO_DATA);
  GetParam().make(valid, [&](ByteVector damaged) {
    ReplaceStore(damaged);
    ASSERT_EQ(F().C_FindObjectsInit(session, data.data(), data.size()), CKR_DEVICE_ERROR);
    CK_OBJECT_HANDLE object = 0;
    ASSERT_EQ(F().C_CreateObject(session, data.data(), data.size(), &object), CKR_DEVICE_ERROR);
    ASSERT_EQ(StoreBytes(), damaged);
    ReplaceStore(valid);
    ASSERT_EQ(Find(session, data).size(), 1u);
  });
}

INSTANTIATE_TEST_SUITE_P(Damages, SoftTokenDamagedStore, ::testing::ValuesIn(kDamages),
                         [](const auto &test) { return std::string(test.param.name); });

TEST_F(SoftTokenStoreDamage, ABitFlipUnderAMatchingDigestIsRefusedOrReadNeverCrashes) {
  const ByteVector valid = TwoObjectStore();
  ASSERT_EQ(Resealed(valid), valid);
  std::size_t refused = 0, read = 0;
  const std::size_t payloadBits = (valid.size() - kHeaderLength - kDigestLength) * 8;
  for (std::size_t bit = 0; bit < payloadBits; ++bit) {
    ByteVector flipped = valid;
    flipped[kHeaderLength + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    flipped = Resealed(std::move(flipped));
    WriteStore(flipped);
    const CK_RV rv = F().C_Initialize(nullptr);
    ASSERT_TRUE(rv == CKR_OK || rv == CKR_DEVICE_ERROR) << "bit " << bit << ": " << rv;
    if (rv == CKR_OK) {
      // Whatever it read, the module can list it and leaves the file as it is.
      Template any;
      const CK_SESSION_HANDLE session = Open(CKF_SERIAL_SESSION);
      Find(session, any);
      ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
    }
    ASSERT_EQ(StoreBytes(), flipped) << "bit " << bit;
    ++(rv == CKR_OK ? read : refused);
  }
  std::printf("%zu flips under a matching digest: %zu refused, %zu read as another token\n",
              payloadBits, refused, read);
  // Flips in the counts and lengths cannot all be read as another token.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(read, 0u);
}

TEST_F(SoftTokenStoreDamage, ACutPayloadUnderAMatchingDigestIsRefused) {
  const ByteVector valid = TwoObjectStore();
  const std::size_t end = valid.size() - kDigestLength;
  for (std::size_t length = kHeaderLength; length < end; ++length) {
    ByteVector cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
    cut.insert(cut.end(), kDigestLength, 0);
    cut = Resealed(std::move(cut));
    WriteStore(cut);
    ASSERT_EQ(F().C_Initialize(nullptr), CKR_DEVICE_ERROR) << length << " bytes";
    ASSERT_EQ(StoreBytes(), cut);
  }
}

}  // namespace
}  // namespace vexa::test
