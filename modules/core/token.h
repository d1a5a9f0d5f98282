// What a token holds: its label and serial number, its two PINs, the user
// PIN's retry state, and its objects.
#pragma once

#include <array>
#include <cstdint>

#include "binding/pkcs11.h"
#include "core/bytes.h"
#include "core/objects.h"

namespace vexa::modules {

// Wrong user PINs in a row that lock the user PIN.
inline constexpr unsigned kUserPinTries = 3;

// A PIN as the token keeps it: a digest of the PIN with a salt (the test
// module's digest is the PIN itself).
struct PinRecord {
  Bytes salt;
  Bytes digest;
};

// Everything a token keeps besides its objects.
struct TokenState {
  std::array<CK_UTF8CHAR, 32> label{};
  std::array<CK_CHAR, 16> serialNumber{};
  PinRecord user;
  PinRecord officer;
  bool userPinInitialized = true;
  unsigned userPinFailures = 0;
  // Identity of the next token object made.
  std::uint64_t nextObjectSerial = 1;
};

struct Token : TokenState {
  ObjectStore objects;
  // Set by every change to what a store keeps: PINs, retry state, label and
  // token objects.
  bool changed = false;

  bool UserPinLocked() const { return userPinFailures >= kUserPinTries; }
};

// Copies `text` into a blank-padded field.
template <std::size_t N>
void FillPadded(std::array<CK_UTF8CHAR, N> &field, const char *text) {
  field.fill(' ');
  for (std::size_t i = 0; i < N && text[i] != '\0'; ++i)
    field[i] = static_cast<CK_UTF8CHAR>(text[i]);
}

}  // namespace vexa::modules
