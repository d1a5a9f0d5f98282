// Token-operation overhead: each benchmarked export against the same PKCS#11
// call sequence issued directly through the module's function list, on the
// same soft token. The ratio of the two is what the library adds to what the
// token costs.
//
// Before a pair is timed, one call of each side runs with the module's call
// journal switched on: the two journals must match line for line (session
// and object handles aside), or the pair is reported as an error. The timed
// calls run with the journal off, as the soft token runs in a product.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "comparison.h"
#include "direct_calls.h"
#include "soft_token.h"
#include "token_pairs.h"
#include "vexa_tk.h"

namespace vexa::bench {

namespace {

constexpr uint32_t kSignatureRoom = kTokenKeyBits / 8;

struct Buffers {
  std::array<uint8_t, 20> digest{};
  std::array<uint8_t, kTokenKeyBits / 8> block{};
  std::array<uint8_t, kRecordSize> record{};
  std::array<uint8_t, 32> random{};
  std::array<uint8_t, 16> sessionKey{};
  std::array<uint8_t, 64> plain{};
  std::array<uint8_t, 256> output{};
  std::array<uint8_t, VEXA_PUBLIC_KEY_RECORD_SIZE> publicKeyRecord{};
  std::array<uint8_t, kTokenKeyBits / 8> modulus{};
  std::array<uint8_t, kTokenKeyBits / 8> exponent{};

  Buffers() {
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(0xD0 + i);
    // Below the modulus (leading zero) and without PKCS#1 padding (byte 1 is
    // neither 1 nor 2): signed raw.
    for (std::size_t i = 1; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x55 + i);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 13);
    for (std::size_t i = 0; i < sessionKey.size(); ++i) sessionKey[i] = static_cast<uint8_t>(i);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 3);
  }
};

Buffers &Data() {
  static Buffers buffers;
  return buffers;
}

Token DirectToken() { return {SoftToken::Get().Functions(), SoftToken::Get().Slot()}; }

bool VexaSign(const uint8_t *data, uint32_t length) {
  uint32_t signatureLength = kSignatureRoom;
  return VEXA_Sign(nullptr, kKeyId, 0, data, length, Data().output.data(), &signatureLength) == 0;
}

bool DirectSignOf(const uint8_t *data, CK_ULONG length) {
  CK_ULONG signatureLength = kSignatureRoom;
  return DirectSign(DirectToken(), data, length, Data().output.data(), &signatureLength);
}

}  // namespace

const std::vector<TokenPair> &TokenOperations() {
  static const std::vector<TokenPair> operations = {
      {"Sign20", [] { return VexaSign(Data().digest.data(), 20); },
       [] { return DirectSignOf(Data().digest.data(), 20); }, true},
      {"Sign128", [] { return VexaSign(Data().block.data(), kSignatureRoom); },
       [] { return DirectSignOf(Data().block.data(), kSignatureRoom); }, true},
      {"GetPublicKey",
       [] { return VEXA_GetPublicKey(nullptr, kKeyId, 0, Data().publicKeyRecord.data()) == 0; },
       [] {
         CK_ULONG modulusLength = 0;
         CK_ULONG exponentLength = 0;
         return DirectGetPublicKey(DirectToken(), Data().modulus.data(), &modulusLength,
                                   Data().exponent.data(), &exponentLength);
       },
       true},
      {"ReadData956",
       [] {
         uint32_t length = 0;
         return VEXA_ReadData(nullptr, kRecordLabel, Data().record.data(), &length) == 0 &&
                length == kRecordSize;
       },
       [] {
         CK_ULONG length = 0;
         return DirectReadData(DirectToken(), kRecordLabel, Data().record.data(), kRecordSize,
                               &length) &&
                length == kRecordSize;
       },
       true},
      {"WriteData956",
       [] { return VEXA_WriteData(nullptr, kRecordLabel, Data().record.data(), kRecordSize) == 0; },
       [] {
         return DirectWriteData(DirectToken(), kRecordLabel, Data().record.data(), kRecordSize);
       },
       true},
      {"GenerateRandomBytes32",
       [] { return VEXA_GenerateRandomBytes(nullptr, Data().random.data(), 32) == 0; },
       [] { return DirectGenerateRandom(DirectToken(), Data().random.data(), 32); }, true},
      // SoftHSM2 has no session-key cipher (0x80000021): no SoftHSM2 side.
      {"Encrypt64",
       [] {
         uint32_t length = static_cast<uint32_t>(Data().output.size());
         return VEXA_Encrypt(nullptr, 0, 0, Data().sessionKey.data(), 0, Data().plain.data(), 64,
                             Data().output.data(), &length) == 0;
       },
       [] {
         CK_ULONG length = Data().output.size();
         return DirectEncrypt(DirectToken(), Data().sessionKey.data(), Data().plain.data(), 64,
                              Data().output.data(), &length);
       }},
  };
  return operations;
}

namespace {

const bool registered = [] {
  for (const TokenPair &operation : TokenOperations()) RegisterTokenPair(operation, "direct");
  return true;
}();

}  // namespace

}  // namespace vexa::bench
