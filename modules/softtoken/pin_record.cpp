/*
 * Encodes and decodes the PIN record and derives the key a PIN opens under the record's scheme.
 * DerivePinKey picks the derivation from the scheme. On the format-1 path it first remakes the
 * format-1 digest with formerSalt and kFormatOneIterations, then hands that digest to
 * DeriveFromFormatOneDigest.
 */
#include "softtoken/pin_record.h"

#include "softtoken/byte_codec.h"
#include "softtoken/soft_crypto.h"

namespace vexa::modules::soft {

Bytes EncodePinRecord(const PinRecordFields &record) {
  Bytes encoded;
  Writer out(encoded);
  out.Number(static_cast<std::uint8_t>(record.scheme), 1);
  out.Number(record.iterations, 4);
  out.Sized(record.salt);
  out.Sized(record.formerSalt);
  out.Sized(record.sealed);
  return encoded;
}

bool DecodePinRecord(const Bytes &encoded, PinRecordFields &record) {
  Reader in(encoded);
  std::uint64_t scheme = 0, iterations = 0;
  // A record is refused if it has trailing bytes or zero iterations. On false, `record` may
  // already hold some decoded strings.
  if (!in.Number(scheme, 1) || !in.Number(iterations, 4) || !in.Sized(record.salt) ||
      !in.Sized(record.formerSalt) || !in.Sized(record.sealed) || !in.AtEnd() || iterations == 0) {
    return false;
  }
  record.iterations = static_cast<std::uint32_t>(iterations);
  record.scheme = static_cast<PinScheme>(scheme);
  // The scheme byte is cast before it is checked, so any value other than 1 or 2 returns false.
  return record.scheme == PinScheme::kFromPin || record.scheme == PinScheme::kFromFormatOneDigest;
}

bool PinFitsRecord(const PinRecordFields &record, const CK_UTF8CHAR *pin, CK_ULONG length) {
  // For example, a PIN "12\0" of length 3 does not fit a kFromFormatOneDigest record, while an
  // empty PIN passes this test.
  return record.scheme != PinScheme::kFromFormatOneDigest || length == 0 || pin[length - 1] != 0;
}

Bytes DerivePinKey(const PinRecordFields &record, const CK_UTF8CHAR *pin, CK_ULONG length) {
  if (record.scheme == PinScheme::kFromFormatOneDigest) {
    const Bytes digest = Pbkdf2Sha256(pin, length, record.formerSalt, kFormatOneIterations);
    // An empty digest means PBKDF2 failed, and the empty result passes on to the caller as the
    // failure value.
    return digest.empty() ? Bytes() : DeriveFromFormatOneDigest(record, digest);
  }
  // The length prefix makes "7305" the input 00 00 00 04 followed by its four bytes.
  Bytes input;
  Writer out(input);
  out.Number(length, 4);
  out.Raw(pin, length);
  return Pbkdf2Sha256(input.data(), input.size(), record.salt, record.iterations);
}

Bytes DeriveFromFormatOneDigest(const PinRecordFields &record, const Bytes &formatOneDigest) {
  return Pbkdf2Sha256(formatOneDigest.data(), formatOneDigest.size(), record.salt,
                      record.iterations);
}

}  // namespace vexa::modules::soft
