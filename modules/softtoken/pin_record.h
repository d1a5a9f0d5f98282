// A PIN as the soft token keeps it: the parameters of a key derivation and
// what the derived key seals. Only the PIN derives that key; nothing in the
// record allows a guess to be checked faster than by the derivation itself.
// The parameters are kept with the record, so that they can be raised: a
// record made with fewer iterations than the module's current figure, or
// carried over from a format-1 store, is made again at the next right PIN.
//
// Encoding (numbers big-endian, byte strings as a u32 length and the bytes):
//   scheme u8        kFromPin or kFromFormatOneDigest, below
//   iterations u32   PBKDF2 iterations of the last step
//   salt             16 random bytes
//   former salt      the format-1 salt (kFromFormatOneDigest), else empty
//   sealed           the token key wrapped under the derived key:
//                    nonce[12] || AES-256-GCM ciphertext || tag[16], with
//                    the token key id and the owner (1 user, 2 officer) as
//                    associated data (token_secrets.h)
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"
#include "core/bytes.h"

namespace vexa::modules::soft {

enum class PinScheme : std::uint8_t {
  // PBKDF2-HMAC-SHA-256 of the PIN's length (u32) and bytes: the length is
  // part of the input, so "7305" and "7305\0" derive different keys (HMAC
  // pads a short key with zero bytes, which would otherwise hide them).
  kFromPin = 1,
  // PBKDF2-HMAC-SHA-256 of the format-1 digest of the PIN, which was
  // PBKDF2-HMAC-SHA-256 of the PIN's bytes alone with `formerSalt` and
  // kFormatOneIterations: how a format-1 store's PIN is carried over
  // without knowing the PIN. That digest cannot tell trailing zero bytes
  // apart, so a PIN ending in one is refused under this scheme.
  kFromFormatOneDigest = 2,
};

inline constexpr std::uint32_t kFormatOneIterations = 10000;
inline constexpr std::size_t kPinSaltLength = 16;

struct PinRecordFields {
  PinScheme scheme = PinScheme::kFromPin;
  std::uint32_t iterations = 0;
  Bytes salt;
  Bytes formerSalt;
  Bytes sealed;
};

Bytes EncodePinRecord(const PinRecordFields &record);
// False when `encoded` is not a record of a known scheme.
bool DecodePinRecord(const Bytes &encoded, PinRecordFields &record);

// Can `pin` be the PIN of this record at all? A PIN under
// kFromFormatOneDigest cannot end in a zero byte.
bool PinFitsRecord(const PinRecordFields &record, const CK_UTF8CHAR *pin, CK_ULONG length);

// The key that `pin` derives under the record's parameters; empty on
// failure.
Bytes DerivePinKey(const PinRecordFields &record, const CK_UTF8CHAR *pin, CK_ULONG length);

// The key of a kFromFormatOneDigest record, from the format-1 digest.
Bytes DeriveFromFormatOneDigest(const PinRecordFields &record, const Bytes &formatOneDigest);

}  // namespace vexa::modules::soft
