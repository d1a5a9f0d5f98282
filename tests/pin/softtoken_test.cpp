// The PIN operations end to end on the soft token: change, lock after wrong
// tries, unblock with the officer PIN, and the key operations that follow
// logging in with the cached PIN.
#include <gtest/gtest.h>

#include <cstring>

#include "soft_token_fixture.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

int32_t ChangePin(const char *current, const char *next) {
  return VEXA_ChangePin(nullptr, 0, reinterpret_cast<const uint8_t *>(current),
                        static_cast<uint32_t>(std::strlen(current)),
                        reinterpret_cast<const uint8_t *>(next),
                        static_cast<uint32_t>(std::strlen(next)));
}

int32_t UnblockPin(const char *officer, const char *next) {
  return VEXA_UnblockPin(nullptr, reinterpret_cast<const uint8_t *>(officer),
                         static_cast<uint32_t>(std::strlen(officer)),
                         reinterpret_cast<const uint8_t *>(next),
                         static_cast<uint32_t>(std::strlen(next)));
}

// A key operation that needs the cached PIN: generating a key pair and
// reading its public half.
int32_t UseCachedPin() {
  if (VEXA_GenerateKeyPair(nullptr, "pin-key", 0, 0, 1024) != 0) return -1;
  uint8_t record[VEXA_PUBLIC_KEY_RECORD_SIZE] = {};
  return VEXA_GetPublicKey(nullptr, "pin-key", 0, record);
}

using SoftTokenPins = SoftTokenFixture;

TEST_F(SoftTokenPins, ChangedPinReplacesTheOldOne) {
  ASSERT_EQ(ChangePin(kSoftUserPin, "135791"), 0);

  EXPECT_EQ(UseCachedPin(), 0) << "the new PIN is cached";
  EXPECT_EQ(VerifyPin(kSoftUserPin), -19);
  EXPECT_EQ(VerifyPin("135791"), 0);
  EXPECT_EQ(ChangePin(kSoftUserPin, "2222"), -53) << "wrong current PIN";
}

TEST_F(SoftTokenPins, WrongTriesLockThePinUntilTheOfficerUnblocksIt) {
  // More wrong PINs in a row than any retry limit allows.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(VerifyPin("0000"), -19);
  EXPECT_EQ(VerifyPin(kSoftUserPin), -19) << "locked: the right PIN no longer helps";

  EXPECT_EQ(UnblockPin("000000", "4680"), 54) << "wrong officer PIN";
  ASSERT_EQ(UnblockPin(kSoftOfficerPin, "4680"), 0);

  EXPECT_EQ(UseCachedPin(), 0) << "the new PIN is cached";
  EXPECT_EQ(VerifyPin("4680"), 0);
}

}  // namespace
}  // namespace vexa::test
