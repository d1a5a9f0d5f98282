// Every copy of a secret that the library makes is overwritten with zeros
// before its memory is released: the PIN copy traced by VEXA_VerifyPin, the
// PinCache's previous contents, the SessionKey copy of the cipher, the
// working buffers of the key and data operations, and the verifier's
// temporaries. An observer installed through the wipe seam sees each wipe
// just before and just after it; where the library hands its copy to the
// module or to the trace hook, the copy is caught at that moment, so that
// its address, not only its contents, must be among the wiped ranges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "binding/pin_cache.h"
#include "binding/template.h"
#include "binding/token_binding.h"
#include "binding/trace_seam.h"
#include "binding/wipe_seam.h"
#include "key_record.h"
#include "test_numbers.h"
#include "timeline.h"
#include "verifier/scratch.h"
#include "verifier/scratch_seam.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Wipe {
  const uint8_t *address;
  Bytes before;
  bool zeroAfter;
};

class WipeLog final : public binding::WipeObserver {
 public:
  WipeLog() { previous_ = binding::SetWipeObserver(this); }
  ~WipeLog() override { binding::SetWipeObserver(previous_); }

  void Wiping(const void *data, std::size_t length) override {
    const auto *bytes = static_cast<const uint8_t *>(data);
    wipes_.push_back({bytes, Bytes(bytes, bytes + length), false});
  }
  void Wiped(const void *data, std::size_t length) override {
    ASSERT_FALSE(wipes_.empty());
    ASSERT_EQ(wipes_.back().address, data);
    ASSERT_EQ(wipes_.back().before.size(), length);
    wipes_.back().zeroAfter = verifier::AllBytesZero(data, length);
  }
  const std::vector<Wipe> &Wipes() const { return wipes_; }

 private:
  binding::WipeObserver *previous_ = nullptr;
  std::vector<Wipe> wipes_;
};

// A copy of a secret as the library handed it out: where it lay and what it held.
struct HandedOut {
  const uint8_t *address = nullptr;
  Bytes bytes;
};

// The library's function list with C_GenerateKey and C_Sign wrapped, so
// that the buffers the library passes are caught before the module runs.
HandedOut keyValue;
HandedOut signedData;
CK_FUNCTION_LIST *realFunctions = nullptr;

CK_RV CK_CALL CatchGenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                               CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                               CK_OBJECT_HANDLE_PTR key) {
  for (CK_ULONG i = 0; i < count; ++i) {
    if (attributes[i].type != CKA_VALUE) continue;
    const auto *value = static_cast<const uint8_t *>(attributes[i].pValue);
    keyValue = {value, Bytes(value, value + attributes[i].ulValueLen)};
  }
  return realFunctions->C_GenerateKey(session, mechanism, attributes, count, key);
}

CK_RV CK_CALL CatchSign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                        CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
  signedData = {data, Bytes(data, data + length)};
  return realFunctions->C_Sign(session, data, length, signature, signatureLength);
}

// Records the address of every trace line, forwarding to the recorder
// installed before it.
class LineAddresses final : public binding::TraceRecorder {
 public:
  LineAddresses() { previous_ = binding::SetTraceRecorder(this); }
  ~LineAddresses() override { binding::SetTraceRecorder(previous_); }

  void Line(const char *line) override {
    lines_.push_back(
        {reinterpret_cast<const uint8_t *>(line), Bytes(line, line + std::strlen(line) + 1)});
    if (previous_ != nullptr) previous_->Line(line);
  }
  void Dump(const uint8_t *bytes, std::size_t length) override {
    if (previous_ != nullptr) previous_->Dump(bytes, length);
  }
  // The line whose text (with its terminator) is `text`.
  HandedOut Find(const std::string &text) const {
    const Bytes wanted(text.begin(), text.end() + 1);
    for (const HandedOut &line : lines_) {
      if (line.bytes == wanted) return line;
    }
    return {};
  }

 private:
  binding::TraceRecorder *previous_ = nullptr;
  std::vector<HandedOut> lines_;
};

// The wipe that took `secret` away: its bytes held the secret at some
// offset (at the handed-out address, when one is given), and it left zeros.
testing::AssertionResult WipedAway(const std::vector<Wipe> &wipes, const Bytes &secret,
                                   const uint8_t *address) {
  for (const Wipe &wipe : wipes) {
    const auto found =
        std::search(wipe.before.begin(), wipe.before.end(), secret.begin(), secret.end());
    if (found == wipe.before.end()) continue;
    if (address != nullptr && wipe.address + (found - wipe.before.begin()) != address) continue;
    if (!wipe.zeroAfter) return testing::AssertionFailure() << "the wipe left data behind";
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no wipe removed " << ToHex(secret)
                                     << (address != nullptr ? " at the address handed out" : "");
}

const Bytes kCachedBefore = {'p', 'r', 'i', 'o', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kSessionKey = {0x5e, 0xc2, 0xe7, 0x01, 0x9a, 0x33, 0xd4, 0x18,
                           0x77, 0xb0, 0x0c, 0x6f, 0xe1, 0x42, 0x95, 0x2a};
const std::string kPin = "7351";
const std::string kNewPin = "8642";

const uint8_t *Text(const std::string &text) {
  return reinterpret_cast<const uint8_t *>(text.data());
}
uint32_t Size(const std::string &text) { return static_cast<uint32_t>(text.size()); }
uint32_t Size(const Bytes &bytes) { return static_cast<uint32_t>(bytes.size()); }

int32_t Cipher(decltype(&VEXA_Encrypt) direction) {
  const uint8_t input[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t output[64];
  uint32_t length = sizeof output;
  return direction(nullptr, 0, 0, kSessionKey.data(), 0, input, sizeof input, output, &length);
}

// Where the library's copy of the secret can be caught.
enum class Seen { kNowhere, kTraceLine, kKeyValue, kSignedData, kPinCache };

struct SecretRow {
  std::string name;
  std::function<int32_t()> call;
  int32_t expected;
  Bytes secret;  // what the copy holds
  Seen seen;
  const char *failing = nullptr;  // a module call scripted to fail first
  std::string userPin = "7351";   // the token's user PIN
};

void PrintTo(const SecretRow &row, std::ostream *os) { *os << row.name; }

const Bytes kPinBytes(kPin.begin(), kPin.end());
const Bytes kSignData = {0x5b, 0x1e, 0xc7, 0x3a, 0x90, 0x44, 0x0d, 0xf2, 0x61, 0xa8,
                         0x2c, 0x37, 0x81, 0xde, 0x05, 0x99, 0x4b, 0x70, 0xe3, 0x16};

int32_t Sign() {
  uint8_t signature[256];
  uint32_t length = sizeof signature;
  return VEXA_Sign(nullptr, "k01", 0, kSignData.data(), Size(kSignData), signature, &length);
}

std::vector<SecretRow> Rows() {
  auto verify = [] { return VEXA_VerifyPin(nullptr, 0, Text(kPin), Size(kPin)); };
  auto change = [] {
    return VEXA_ChangePin(nullptr, 0, Text(kPin), Size(kPin), Text(kNewPin), Size(kNewPin));
  };
  auto unblock = [] {
    const std::string officer = "87654321";
    return VEXA_UnblockPin(nullptr, Text(officer), Size(officer), Text(kNewPin), Size(kNewPin));
  };
  auto encrypt = [] { return Cipher(VEXA_Encrypt); };
  auto decrypt = [] { return Cipher(VEXA_Decrypt); };
  return {
      {"VerifyPin_traced_copy", verify, 0, kPinBytes, Seen::kTraceLine},
      {"VerifyPin_traced_copy_login_refused", verify, -19, kPinBytes, Seen::kTraceLine, "C_Login"},
      {"VerifyPin_traced_copy_no_session", verify, -18, kPinBytes, Seen::kTraceLine,
       "C_OpenSession"},
      {"VerifyPin_previous_cache", verify, 0, kCachedBefore, Seen::kPinCache},
      {"ChangePin_previous_cache", change, 0, kCachedBefore, Seen::kPinCache},
      {"UnblockPin_previous_cache", unblock, 0, kCachedBefore, Seen::kPinCache},
      {"Encrypt_session_key", encrypt, 0, kSessionKey, Seen::kKeyValue},
      {"Decrypt_session_key", decrypt, 0, kSessionKey, Seen::kKeyValue},
      {"Encrypt_session_key_init_refused", encrypt, -61, kSessionKey, Seen::kKeyValue,
       "C_EncryptInit"},
      {"Decrypt_session_key_generation_refused", decrypt, -64, kSessionKey, Seen::kKeyValue,
       "C_GenerateKey"},
      {"Encrypt_session_key_no_session", encrypt, -57, kSessionKey, Seen::kNowhere,
       "C_OpenSession"},
      // VEXA_Sign logs in with the cache, which holds "prior".
      {"Sign_working_buffer", Sign, 0, kSignData, Seen::kSignedData, nullptr, "prior"},
      {"Sign_working_buffer_sign_refused", Sign, -17, kSignData, Seen::kSignedData, "C_Sign",
       "prior"},
  };
}

class SecretWipe : public TokenTest, public ::testing::WithParamInterface<SecretRow> {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    binding::Pins().Store(kCachedBefore.data(), 5);
    // The cache of the operations that log in with it and a key to sign with.
    const CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    const CK_KEY_TYPE rsa = CKK_RSA;
    const Bytes modulus(128, 0xC5);
    const CK_ATTRIBUTE key[] = {
        binding::Attribute::Number(CKA_CLASS, privateKey),
        binding::Attribute::Number(CKA_KEY_TYPE, rsa),
        binding::Attribute::Text(CKA_ID, "k01"),
        binding::Attribute::Flag(CKA_TOKEN, binding::kTrue),
        binding::Attribute::Flag(CKA_SIGN, binding::kTrue),
        binding::Attribute::Bytes(CKA_MODULUS, modulus.data(), modulus.size()),
    };
    CK_OBJECT_HANDLE handle = 0;
    ASSERT_EQ(Control().AddObject(key, binding::CountOf(key), &handle), CKR_OK);

    realFunctions = binding::Binding().functions;
    catching_ = *realFunctions;
    catching_.C_GenerateKey = CatchGenerateKey;
    catching_.C_Sign = CatchSign;
    binding::Binding().functions = &catching_;
    keyValue = {};
    signedData = {};
  }
  void TearDown() override {
    binding::Binding().functions = realFunctions;
    TokenTest::TearDown();
  }

 private:
  CK_FUNCTION_LIST catching_{};
};

TEST_P(SecretWipe, CopyIsZeroBeforeItsMemoryIsReleased) {
  const SecretRow &row = GetParam();
  if (row.failing != nullptr) Control().Script(row.failing, 1, CKR_DEVICE_ERROR, 0);
  Control().SetPins(row.userPin.c_str(), "87654321");
  LineAddresses lines;
  const uint8_t *cache = binding::Pins().Text();
  WipeLog log;

  EXPECT_EQ(row.call(), row.expected);

  const uint8_t *address = nullptr;
  switch (row.seen) {
    case Seen::kNowhere:
      break;
    case Seen::kTraceLine: {
      const HandedOut line = lines.Find(kPin);
      ASSERT_NE(line.address, nullptr) << "the PIN was not traced";
      address = line.address;
      break;
    }
    case Seen::kKeyValue:
      ASSERT_EQ(keyValue.bytes, row.secret) << "the module did not get the key";
      address = keyValue.address;
      break;
    case Seen::kSignedData:
      ASSERT_EQ(signedData.bytes, row.secret) << "the module did not get the data";
      address = signedData.address;
      break;
    case Seen::kPinCache:
      address = cache;
      break;
  }
  EXPECT_TRUE(WipedAway(log.Wipes(), row.secret, address));
  for (const Wipe &wipe : log.Wipes()) EXPECT_TRUE(wipe.zeroAfter);
}

INSTANTIATE_TEST_SUITE_P(Copies, SecretWipe, ::testing::ValuesIn(Rows()),
                         [](const auto &row) { return row.param.name; });

// The verifier's temporaries (the signature and result numbers, the block
// buffer and those of the arithmetic) held data during VEXA_Verify and
// are zero after it, on success and when the signature is refused.
class ScratchUses final : public verifier::ScratchProbe {
 public:
  ScratchUses() { previous_ = verifier::SetScratchProbe(this); }
  ~ScratchUses() override { verifier::SetScratchProbe(previous_); }

  void Wiped(verifier::ScratchSite site, const void *bytes, std::size_t length,
             bool heldData) override {
    auto &[held, left] = uses_[site];
    held = held || heldData;
    left = left || !verifier::AllBytesZero(bytes, length);
  }
  // site -> {held data before a wipe, held data after a wipe}
  std::map<verifier::ScratchSite, std::pair<bool, bool>> uses_;

 private:
  verifier::ScratchProbe *previous_ = nullptr;
};

TEST(VerifierScratchWipe, EveryTemporaryOfVerifyIsZeroAfterTheCall) {
  NumberSource source(91);
  const Bytes modulus = source.Modulus(128, true);
  const Bytes record = PublicKeyRecord(modulus, {0x01, 0x00, 0x01});
  const struct {
    const char *name;
    Bytes signature;
    int32_t expected;
    std::vector<verifier::ScratchSite> held;
  } cases[] = {
      {"accepted",
       source.BelowModulus(modulus),
       0,
       {verifier::ScratchSite::kRsaBlockInput, verifier::ScratchSite::kRsaBlockResult,
        verifier::ScratchSite::kRsaRawBlock}},
      {"not below the modulus", modulus, 1025, {verifier::ScratchSite::kRsaBlockInput}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchUses uses;
    WipeLog log;
    uint8_t output[128];
    uint32_t length = 0;
    EXPECT_EQ(VEXA_Verify(nullptr, "", 0, record.data(), c.signature.data(), Size(c.signature),
                          output, &length),
              c.expected);
    for (const verifier::ScratchSite site : c.held) {
      ASSERT_TRUE(uses.uses_.count(site)) << static_cast<int>(site) << " was not used";
      EXPECT_TRUE(uses.uses_[site].first) << static_cast<int>(site) << " never held data";
    }
    for (const auto &[site, use] : uses.uses_) {
      EXPECT_FALSE(use.second) << static_cast<int>(site) << " holds data after the call";
    }
    // The scratch wipes go through the one secure wipe.
    EXPECT_GE(log.Wipes().size(), uses.uses_.size());
    for (const Wipe &wipe : log.Wipes()) EXPECT_TRUE(wipe.zeroAfter);
  }
}

}  // namespace
}  // namespace vexa::test
