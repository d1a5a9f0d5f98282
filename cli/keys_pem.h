// RSA keys and certificates between their PEM/DER forms and the records of
// the library's interface, through OpenSSL's EVP, OSSL_PARAM and
// OSSL_DECODER/OSSL_ENCODER interfaces.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "io.h"
#include "pins.h"
#include "vexa_tk.h"

namespace vexa::cli {

// Field offsets of PublicKeyRecord and PrivateKeyRecord (see vexa_tk.h).
namespace record {
constexpr std::size_t kBits = 0;
constexpr std::size_t kModulus = 4;
constexpr std::size_t kExponent = 260;
constexpr std::size_t kPrivateExponent = 516;
constexpr std::size_t kPrime1 = 772;
constexpr std::size_t kPrime2 = 900;
constexpr std::size_t kExponent1 = 1028;
constexpr std::size_t kExponent2 = 1156;
constexpr std::size_t kCoefficient = 1284;
constexpr std::size_t kWide = 256;    // modulus, exponents
constexpr std::size_t kNarrow = 128;  // primes and CRT values
}  // namespace record

using PublicKeyRecord = std::array<uint8_t, VEXA_PUBLIC_KEY_RECORD_SIZE>;

// A whole key pair; wiped when it goes.
using PrivateKeyRecord = WipedBytes<VEXA_PRIVATE_KEY_RECORD_SIZE>;

struct EvpKeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

enum class KeyFormat { kPem, kDer, kRecord };

// A private RSA key in PEM or DER, PKCS#1 or PKCS#8, as the record that
// VEXA_SetKeyPair imports. Refuses keys the import cannot carry whole: the
// library sends a 1024-bit modulus, a public exponent of at most 3 bytes
// and 512-bit primes.
// An encrypted key is decrypted with the passphrase that `passphrase`
// gives, asked for only when the key needs one.
void PrivateRecordFromKey(std::span<const uint8_t> input, const std::string &name,
                          const std::function<Secret()> &passphrase, PrivateKeyRecord &out);

// A public RSA key (SubjectPublicKeyInfo or PKCS#1, PEM or DER; a private
// key file gives its public half; a 516-byte record is taken as it is).
PublicKeyRecord PublicRecordFromKey(std::span<const uint8_t> input, const std::string &name);

EvpKey KeyFromRecord(const PublicKeyRecord &record);

// SubjectPublicKeyInfo in PEM or DER, or the record itself.
Bytes EncodePublicKey(const PublicKeyRecord &record, KeyFormat format);

// Length of the modulus in bits, counted from the record's modulus field.
int ModulusBits(const PublicKeyRecord &record);

// SHA-256 of the DER SubjectPublicKeyInfo, in hexadecimal.
std::string Fingerprint(const PublicKeyRecord &record);

// An X.509 certificate in PEM or DER, as DER; and DER as PEM.
Bytes CertificateToDer(std::span<const uint8_t> input, const std::string &name);
Bytes CertificateToPem(std::span<const uint8_t> der);

// The last OpenSSL error queue entry as text, and the queue cleared.
std::string OpensslError();

}  // namespace vexa::cli
