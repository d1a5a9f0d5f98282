/*
 * Computes the hashed input of PKCS#1 v1.5 signatures in software and checks what the token did
 * against OpenSSL. DigestInfo and DigestInfoOfFile hash with a digest fetched by name and wrap the
 * hash in a DER DigestInfo. Type01Payload unpacks the block that OpensslRecover returns, and
 * OpensslVerify and OpensslEncrypt run the same RSA operations through OpenSSL on a
 * PublicKeyRecord. An unknown digest name gives a usage error, and an OpenSSL failure while
 * hashing or encrypting goes to Fail. A failed verification or recovery only yields false or
 * nothing.
 */
#include "signatures.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "errors.h"

namespace vexa::cli {
namespace {

struct MdFree {
  void operator()(EVP_MD *md) const { EVP_MD_free(md); }
};
using Md = std::unique_ptr<EVP_MD, MdFree>;

Md FetchDigest(std::string_view name) {
  // Fetched from OpenSSL's default library context by its digest name, such as those in kDigests.
  Md md(EVP_MD_fetch(nullptr, std::string(name).c_str(), nullptr));
  if (!md) Usage("unknown digest '" + std::string(name) + "'");
  return md;
}

// The DER DigestInfo that carries `hash` made by `md`.
Bytes EncodeDigestInfo(const EVP_MD *md, std::span<const unsigned char> hash) {
  // X509_SIG has the ASN.1 shape of a DigestInfo: an algorithm identifier and an octet string that
  // holds the hash.
  std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> info(X509_SIG_new(), X509_SIG_free);
  X509_ALGOR *algorithm = nullptr;
  ASN1_OCTET_STRING *value = nullptr;
  X509_SIG_getm(info.get(), &algorithm, &value);
  unsigned char *der = nullptr;
  int length = 0;
  // The algorithm is the digest's OID with an explicit NULL parameter, the form that PKCS#1 v1.5
  // signatures carry. Because der starts as null, i2d_X509_SIG allocates the DER buffer, which is
  // copied and then freed below.
  if (X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr) != 1 ||
      ASN1_OCTET_STRING_set(value, hash.data(), static_cast<int>(hash.size())) != 1 ||
      (length = i2d_X509_SIG(info.get(), &der)) <= 0) {
    Fail("OpenSSL cannot build the DigestInfo: " + OpensslError());
  }
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

}  // namespace

Bytes DigestInfo(std::string_view digest, std::span<const uint8_t> message) {
  const Md md = FetchDigest(digest);
  // EVP_MAX_MD_SIZE fits any digest; hashLength gets the real size, for example 32 for sha256.
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hashLength = 0;
  if (EVP_Digest(message.data(), message.size(), hash, &hashLength, md.get(), nullptr) != 1) {
    Fail("OpenSSL cannot hash the input: " + OpensslError());
  }
  return EncodeDigestInfo(md.get(), std::span<const unsigned char>(hash, hashLength));
}

Bytes DigestInfoOfFile(std::string_view digest, const std::string &path) {
  const Md md = FetchDigest(digest);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1) {
    Fail("OpenSSL cannot start the hash: " + OpensslError());
  }
  // Each piece is fed to the same context in the order it comes, so the whole file never has to be
  // in memory at once.
  ReadPieces(path, [&](std::span<const uint8_t> piece) {
    if (EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) != 1) {
      Fail("OpenSSL cannot hash the input: " + OpensslError());
    }
  });
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hashLength = 0;
  if (EVP_DigestFinal_ex(ctx.get(), hash, &hashLength) != 1) {
    Fail("OpenSSL cannot hash the input: " + OpensslError());
  }
  return EncodeDigestInfo(md.get(), std::span<const unsigned char>(hash, hashLength));
}

std::optional<Bytes> Type01Payload(std::span<const uint8_t> block) {
  // At least 11 bytes: 00 01, eight FF bytes and the 00 separator; the payload may then be empty.
  if (block.size() < 11 || block[0] != 0x00 || block[1] != 0x01) return std::nullopt;
  std::size_t i = 2;
  while (i < block.size() && block[i] == 0xFF) ++i;
  // i - 2 counts the FF bytes. Example: 00 01 followed by eight FF, then 00 AB, gives i = 10 and
  // the payload AB; with seven FF bytes, or with no 00 after the FF run, there is no payload.
  if (i == block.size() || block[i] != 0x00 || i - 2 < 8) return std::nullopt;
  return Bytes(block.begin() + static_cast<std::ptrdiff_t>(i) + 1, block.end());
}

bool OpensslVerify(const PublicKeyRecord &key, std::string_view digest,
                   std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  const EvpKey pkey = KeyFromRecord(key);
  const Md md = FetchDigest(digest);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Any failure, including a failure to set up the context, is reported as not verified.
  const bool verified =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md.get(), nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                       message.size()) == 1;
  // Clearing the error queue keeps a failed verification from turning up in a later OpensslError
  // message.
  ERR_clear_error();
  return verified;
}

std::optional<Bytes> OpensslRecover(const PublicKeyRecord &key,
                                    std::span<const uint8_t> signature) {
  const EvpKey pkey = KeyFromRecord(key);
  const auto keyBytes = static_cast<std::size_t>(EVP_PKEY_get_size(pkey.get()));
  // For RSA, EVP_PKEY_get_size is the modulus length in bytes, for example 128 for a 1024-bit key;
  // a signature of any other length is rejected before OpenSSL is asked.
  if (signature.size() != keyBytes) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(pkey.get(), nullptr), EVP_PKEY_CTX_free);
  // With RSA_NO_PADDING the raw result of the public-key operation comes back unchecked, for
  // Type01Payload to examine.
  Bytes block(keyBytes);
  std::size_t length = block.size();
  const bool recovered = ctx && EVP_PKEY_verify_recover_init(ctx.get()) == 1 &&
                         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
                         EVP_PKEY_verify_recover(ctx.get(), block.data(), &length, signature.data(),
                                                 signature.size()) == 1;
  ERR_clear_error();
  if (!recovered) return std::nullopt;
  // The raw operation gives the value without its leading zero bytes.
  block.resize(length);
  // Example: with a 128-byte modulus and a 126-byte result, two zero bytes go in front, so a type
  // 01 block again begins 00 01.
  block.insert(block.begin(), keyBytes - length, 0);
  return block;
}

Bytes OpensslEncrypt(const PublicKeyRecord &key, std::span<const uint8_t> plaintext) {
  const EvpKey pkey = KeyFromRecord(key);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(pkey.get(), nullptr), EVP_PKEY_CTX_free);
  std::size_t length = 0;
  // This first EVP_PKEY_encrypt, with a null output, only reports the largest output length; the
  // second call encrypts and sets the length actually written.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plaintext.data(), plaintext.size()) != 1) {
    Fail("OpenSSL cannot encrypt under the public key: " + OpensslError());
  }
  Bytes out(length);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, plaintext.data(), plaintext.size()) != 1) {
    Fail("OpenSSL cannot encrypt under the public key: " + OpensslError());
  }
  out.resize(length);
  return out;
}

}  // namespace vexa::cli
