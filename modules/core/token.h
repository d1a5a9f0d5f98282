// What a token holds: its label and serial number, its two PINs and their
// retry state, and its objects.
#pragma once

#include <array>
#include <cstdint>

#include "binding/pkcs11.h"
#include "core/bytes.h"
#include "core/objects.h"

namespace vexa::modules {

// Wrong PINs in a row that lock the user PIN and the officer PIN.
inline constexpr unsigned kUserPinTries = 3;
inline constexpr unsigned kOfficerPinTries = 15;

enum class PinOwner { kUser, kOfficer };

// A PIN as the token keeps it, in a form only the face reads: the test
// module keeps the PIN itself, the soft token a record from which only the
// PIN opens what it seals (softtoken/pin_record.h). Empty: no PIN.
using PinRecord = Bytes;

// Everything a token keeps besides its objects.
struct TokenState {
  std::array<CK_UTF8CHAR, 32> label{};
  std::array<CK_CHAR, 16> serialNumber{};
  PinRecord user;
  PinRecord officer;
  bool userPinInitialized = true;
  unsigned userPinFailures = 0;
  unsigned officerPinFailures = 0;
  // Identity of the next token object made.
  std::uint64_t nextObjectSerial = 1;
  // The soft token's: identity of the key its private objects are sealed
  // under (softtoken/token_secrets.h); empty in the test module.
  Bytes keyId;

  PinRecord &Pin(PinOwner owner) { return owner == PinOwner::kUser ? user : officer; }
  const PinRecord &Pin(PinOwner owner) const { return owner == PinOwner::kUser ? user : officer; }
  // Wrong PINs in a row, counted before each comparison.
  unsigned &Failures(PinOwner owner) {
    return owner == PinOwner::kUser ? userPinFailures : officerPinFailures;
  }
  bool PinLocked(PinOwner owner) const {
    return owner == PinOwner::kUser ? userPinFailures >= kUserPinTries
                                    : officerPinFailures >= kOfficerPinTries;
  }
};

struct Token : TokenState {
  ObjectStore objects;
  // Set by every change to what a store keeps: PINs, retry state, label and
  // token objects.
  bool changed = false;
};

// Copies `text` into a blank-padded field.
template <std::size_t N>
void FillPadded(std::array<CK_UTF8CHAR, N> &field, const char *text) {
  field.fill(' ');
  for (std::size_t i = 0; i < N && text[i] != '\0'; ++i)
    field[i] = static_cast<CK_UTF8CHAR>(text[i]);
}

}  // namespace vexa::modules
