// The library's binding as `vexa` uses it: VEXA_Initialize when a command
// starts, VEXA_Finalize when it ends, and every export's result checked
// against the result-code table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "context.h"
#include "keys_pem.h"
#include "pins.h"
#include "vexa_tk.h"

namespace vexa::cli {

// Traces the call with -v; raises the table's error for a non-zero result.
void Check(const Report &report, std::string_view exportName, int32_t result);

class Token {
 public:
  // Binds (unless `bind` is false), or raises the error.
  explicit Token(const Report &report, bool bind = true);
  ~Token();  // VEXA_Finalize
  Token(const Token &) = delete;
  Token &operator=(const Token &) = delete;

  // Binds again: VEXA_Format leaves the library unbound.
  void Rebind();
  void MarkUnbound() { bound_ = false; }

 private:
  const Report &report_;
  bool bound_ = false;
};

// VEXA_VerifyPin with the user PIN from its source; the PIN is wiped after.
// This fills the library's PIN cache, through which key operations log in.
void LogIn(const Report &report, PinOptions &pins);
void LogIn(const Report &report, const Secret &pin);

// The public half of the key pair `id`, through VEXA_GetPublicKey (the
// caller has logged in).
PublicKeyRecord TokenPublicKey(const Report &report, const std::string &id);

// Whether the token holds a key pair under `id` (the caller has logged in):
// VEXA_GetPublicKey finds it, whether or not it can read its public half.
bool KeyPairExists(const Report &report, const std::string &id);

// What is stored under a label, as VEXA_ReadData finds it: nothing, a
// value, or a value too long for it to read (over VEXA_READ_DATA_MAX).
struct StoredObject {
  bool present = false;
  bool readable = false;
  Bytes value;  // when readable
};
StoredObject ReadObject(const Report &report, const std::string &label);

// The token's serial number (VEXA_GetICSN) without its blank padding.
std::string SerialText(const uint8_t (&icsn)[VEXA_ICSN_SIZE]);

// Whether `value` is a container record as formatting writes it: 956
// bytes that begin with the magic number 0xA1A2A3A4, little-endian.
bool IsContainerRecord(std::span<const uint8_t> value);

// The path of the loaded library and of the PKCS#11 module it bound, as the
// dynamic loader found them, ".." resolved (empty when not loaded).
std::string LibraryPath();
std::string ModulePath();

}  // namespace vexa::cli
