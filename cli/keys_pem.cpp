/*
 * Converts RSA keys and X.509 certificates between PEM or DER and the fixed-size records the
 * library exchanges, using OpenSSL. DecodeKey decodes a key and GetBn reads its numbers. PutField
 * writes them big-endian and right-aligned into record fields, and PutBits stores the modulus
 * length little-endian. KeyFromRecord goes the other way and rebuilds an EVP key from a record's
 * modulus and exponent, which EncodePublicKey and Fingerprint then encode. OpenSSL failures are
 * either cleared and turned into Usage messages about the input, or read out by OpensslError into
 * Fail messages.
 */
#include "keys_pem.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <openssl/pem.h>

#include <vector>

#include "errors.h"
#include "pins.h"

namespace vexa::cli {
namespace {

struct BnFree {
  void operator()(BIGNUM *bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

template <typename T, void (*Free)(T *)>
struct Deleter {
  void operator()(T *p) const { Free(p); }
};
using DecoderCtx =
    std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;
using EncoderCtx =
    std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Any RSA key from PEM or DER, of the kinds that `selection` asks for. An
// encrypted key is decrypted with `passphrase` when one is given; without,
// `asked` tells whether the decoder wanted one.
EvpKey DecodeKey(std::span<const uint8_t> input, int selection, const Secret *passphrase,
                 bool *asked = nullptr) {
  EVP_PKEY *key = nullptr;
  DecoderCtx ctx(
      OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, "RSA", selection, nullptr, nullptr));
  if (!ctx) return EvpKey();
  if (passphrase != nullptr) {
    OSSL_DECODER_CTX_set_passphrase(ctx.get(), passphrase->data(), passphrase->size());
  } else {
    // No passphrase to give: refuse, and note that one was wanted.
    OSSL_DECODER_CTX_set_passphrase_cb(
        ctx.get(),
        [](char *, size_t, size_t *, const OSSL_PARAM[], void *wanted) {
          // Returning 0 makes the decoder fail instead of prompting. wanted is the caller's asked
          // pointer and may be null.
          if (wanted != nullptr) *static_cast<bool *>(wanted) = true;
          return 0;
        },
        asked);
  }
  const unsigned char *data = input.data();
  std::size_t length = input.size();
  // On failure any key set so far is freed and the error queue is cleared, so a failed attempt
  // leaves nothing for a later OpensslError to report.
  if (OSSL_DECODER_from_data(ctx.get(), &data, &length) != 1) {
    EVP_PKEY_free(key);
    ERR_clear_error();
    return EvpKey();
  }
  return EvpKey(key);
}

Bn GetBn(const EVP_PKEY *key, const char *name) {
  BIGNUM *bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) {
    ERR_clear_error();
    return Bn();
  }
  return Bn(bn);
}

// Writes `bn` right-aligned into record[offset, offset + width).
bool PutField(std::span<uint8_t> record, std::size_t offset, std::size_t width, const Bn &bn) {
  // BN_bn2binpad pads with leading zeros and fails when the number needs more than width bytes; a
  // missing number also fails. For example, 65537 in a 256-byte field is 253 zero bytes followed
  // by 01 00 01.
  return bn && BN_bn2binpad(bn.get(), record.data() + offset, static_cast<int>(width)) >= 0;
}

void PutBits(std::span<uint8_t> record, uint32_t bits) {
  // Little-endian: 1024 bits is stored as 00 04 00 00.
  for (int i = 0; i < 4; ++i) record[record::kBits + i] = static_cast<uint8_t>(bits >> (8 * i));
}

Bytes DrainBio(BIO *bio) {
  char *data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // The copy is taken while bio still owns the data, because freeing bio discards it.
  return Bytes(data, data + length);
}

PublicKeyRecord RecordFromKey(const EVP_PKEY *key, const std::string &name) {
  PublicKeyRecord out{};
  const Bn n = GetBn(key, OSSL_PKEY_PARAM_RSA_N);
  const Bn e = GetBn(key, OSSL_PKEY_PARAM_RSA_E);
  if (!PutField(out, record::kModulus, record::kWide, n) ||
      !PutField(out, record::kExponent, record::kWide, e)) {
    Usage(name + " holds an RSA key larger than the record's 2048 bits");
  }
  // Bits are derived from whole bytes, so a 2048-bit modulus records 2048 and any modulus of 1017
  // to 1024 bits records 1024.
  PutBits(out, static_cast<uint32_t>(BN_num_bytes(n.get())) * 8);
  return out;
}

}  // namespace

std::string OpensslError() {
  // ERR_get_error returns the earliest entry, and the rest of the queue is then discarded.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no detail from OpenSSL";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

void PrivateRecordFromKey(std::span<const uint8_t> input, const std::string &name,
                          const std::function<Secret()> &passphrase, PrivateKeyRecord &out) {
  bool encrypted = false;
  // The first attempt gives no passphrase, so passphrase() is called only when the decoder asked
  // for one; an unencrypted key never leads to a prompt.
  EvpKey key = DecodeKey(input, OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr, &encrypted);
  if (!key && encrypted) {
    const Secret words = passphrase();
    key = DecodeKey(input, OSSL_KEYMGMT_SELECT_KEYPAIR, &words);
    if (!key) Usage("cannot decrypt the key in " + name + " with this passphrase");
  }
  if (!key) {
    Usage("cannot read a private RSA key from " + name + " (PEM or DER, PKCS#1 or PKCS#8)");
  }
  static constexpr const char *kLongExponent =
      " has a public exponent longer than 3 bytes; the library imports exponents up to "
      "16777215 (65537 is usual)";
  static constexpr const char *kUnbalanced =
      " has primes that are not 512 bits each; the library imports them in 64 bytes";
  // Each entry describes one record field: where it goes, and the most bytes the import sends from
  // it, which sets the largest value accepted.
  struct Field {
    const char *param;
    std::size_t offset;
    std::size_t width;  // bytes of the field
    int sent;           // bytes of it that the import sends
    const char *tooLong;
  };
  using namespace record;
  static constexpr Field kFields[] = {
      {OSSL_PKEY_PARAM_RSA_N, kModulus, kWide, 128, kUnbalanced},
      {OSSL_PKEY_PARAM_RSA_E, kExponent, kWide, 3, kLongExponent},
      {OSSL_PKEY_PARAM_RSA_D, kPrivateExponent, kWide, 128, kUnbalanced},
      {OSSL_PKEY_PARAM_RSA_FACTOR1, kPrime1, kNarrow, 64, kUnbalanced},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, kPrime2, kNarrow, 64, kUnbalanced},
      {OSSL_PKEY_PARAM_RSA_EXPONENT1, kExponent1, kNarrow, 64, kUnbalanced},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, kExponent2, kNarrow, 64, kUnbalanced},
      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, kCoefficient, kNarrow, 64, kUnbalanced},
  };
  const int modulusBits = EVP_PKEY_get_bits(key.get());
  // Accepts 1017 to 1024 bits, the sizes that fill exactly 128 modulus bytes: 1024 passes, while
  // 1016 and 2048 are refused.
  if (modulusBits <= 1016 || modulusBits > 1024) {
    Usage(name + " holds a " + std::to_string(modulusBits) +
          "-bit key; the library imports 1024-bit RSA keys only");
  }
  for (const Field &field : kFields) {
    const Bn value = GetBn(key.get(), field.param);
    if (!value) Usage(name + " lacks the CRT values of its RSA key; import needs them");
    // For example, a public exponent of 65537 takes 3 bytes and passes; one of 2^24 + 1 takes 4
    // bytes and is refused.
    if (BN_num_bytes(value.get()) > field.sent) Usage(name + field.tooLong);
    // Each width is at least the number of bytes sent, so a value that passed the check always
    // fits and the result needs no test.
    PutField(out.bytes(), field.offset, field.width, value);
  }
  // The record states 1024 bits for every key accepted above, whatever its exact length.
  PutBits(out.bytes(), 1024);
}

PublicKeyRecord PublicRecordFromKey(std::span<const uint8_t> input, const std::string &name) {
  // Selection 0 does not restrict the key kind, so a private key file also yields its public half.
  // Only when no key decodes is the input taken as a raw record.
  if (const EvpKey key = DecodeKey(input, 0, nullptr)) return RecordFromKey(key.get(), name);
  if (input.size() == VEXA_PUBLIC_KEY_RECORD_SIZE) {
    PublicKeyRecord out{};
    std::copy(input.begin(), input.end(), out.begin());
    return out;
  }
  Usage("cannot read an RSA public key from " + name +
        " (SubjectPublicKeyInfo or PKCS#1, PEM or DER, or a 516-byte record)");
}

EvpKey KeyFromRecord(const PublicKeyRecord &in) {
  const Bn n(BN_bin2bn(in.data() + record::kModulus, record::kWide, nullptr));
  const Bn e(BN_bin2bn(in.data() + record::kExponent, record::kWide, nullptr));
  ParamBld build(OSSL_PARAM_BLD_new());
  // A zero modulus or exponent means the record holds no key, and it is refused before OpenSSL
  // sees it.
  if (!n || !e || !build || BN_is_zero(n.get()) || BN_is_zero(e.get()) ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    Fail("the public key record holds no usable RSA key");
  }
  Params params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    Fail("OpenSSL cannot build a key from the public key record: " + OpensslError());
  }
  return EvpKey(key);
}

Bytes EncodePublicKey(const PublicKeyRecord &in, KeyFormat format) {
  if (format == KeyFormat::kRecord) return Bytes(in.begin(), in.end());
  const EvpKey key = KeyFromRecord(in);
  EncoderCtx ctx(OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_PUBLIC_KEY,
                                               format == KeyFormat::kPem ? "PEM" : "DER",
                                               "SubjectPublicKeyInfo", nullptr));
  unsigned char *data = nullptr;
  std::size_t length = 0;
  if (!ctx || OSSL_ENCODER_to_data(ctx.get(), &data, &length) != 1) {
    Fail("OpenSSL cannot encode the public key: " + OpensslError());
  }
  Bytes out(data, data + length);
  OPENSSL_free(data);
  return out;
}

int ModulusBits(const PublicKeyRecord &in) {
  const Bn n(BN_bin2bn(in.data() + record::kModulus, record::kWide, nullptr));
  // Leading zero bytes do not count, so the result is the true bit length of the modulus.
  return n ? BN_num_bits(n.get()) : 0;
}

std::string Fingerprint(const PublicKeyRecord &in) {
  const Bytes der = EncodePublicKey(in, KeyFormat::kDer);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    Fail("OpenSSL cannot hash the public key: " + OpensslError());
  }
  // SHA-256 gives 32 bytes, so the fingerprint is 64 hexadecimal digits.
  return ToHex(std::span<const uint8_t>(digest, length));
}

namespace {

// The certificates in `input`: PEM blocks one after another, or DER
// certificates one after another.
std::vector<Cert> ReadCertificates(std::span<const uint8_t> input) {
  std::vector<Cert> found;
  Bio bio(BIO_new_mem_buf(input.data(), static_cast<int>(input.size())));
  // Each PEM read skips any text before the next certificate block. The loop ends on the first
  // read that finds none, and that read also leaves an error in the queue.
  while (Cert cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    found.push_back(std::move(cert));
  }
  ERR_clear_error();
  // If any PEM certificate was found, the input is taken as PEM; DER is tried only otherwise.
  if (!found.empty()) return found;
  const unsigned char *data = input.data();
  const unsigned char *end = input.data() + input.size();
  while (data < end) {
    // d2i_X509 advances data past each certificate. Decoding stops at the first bytes that are not
    // a certificate and keeps those read so far.
    Cert cert(d2i_X509(nullptr, &data, static_cast<long>(end - data)));
    if (!cert) break;
    found.push_back(std::move(cert));
  }
  ERR_clear_error();
  return found;
}

}  // namespace

Bytes CertificateToDer(std::span<const uint8_t> input, const std::string &name) {
  const std::vector<Cert> certificates = ReadCertificates(input);
  if (certificates.empty()) Usage("cannot read an X.509 certificate (PEM or DER) from " + name);
  if (certificates.size() > 1) {
    Usage(name + " holds " + std::to_string(certificates.size()) +
          " certificates; a label stores one: put each in a file of its own (`openssl x509 -in "
          "FILE` writes the first)");
  }
  unsigned char *der = nullptr;
  const int length = i2d_X509(certificates.front().get(), &der);
  if (length <= 0) Fail("OpenSSL cannot encode the certificate: " + OpensslError());
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

Bytes CertificateToPem(std::span<const uint8_t> der) {
  const unsigned char *data = der.data();
  Cert cert(d2i_X509(nullptr, &data, static_cast<long>(der.size())));
  if (!cert) {
    ERR_clear_error();
    Fail(
        "the object read from the token is no DER certificate; use --format der to get it "
        "as stored");
  }
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) {
    Fail("OpenSSL cannot write the certificate as PEM: " + OpensslError());
  }
  return DrainBio(bio.get());
}

}  // namespace vexa::cli
