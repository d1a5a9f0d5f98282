// Tests of the soft token on its own: each test gets a fresh, empty store
// folder that the module is pointed at before C_Initialize, and OpenSSL to
// check the token's results.
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "pkcs11_fixture.h"

namespace vexa::test {

inline constexpr char kSoftUserPin[] = "7305";
inline constexpr char kSoftOfficerPin[] = "806427";
inline constexpr char kFastPinIterations[] = "1000";

struct PkeyDelete {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDelete>;

// An RSA key from big-endian parts: public when `privateExponent` is empty.
Pkey RsaKey(const ByteVector &modulus, const ByteVector &publicExponent,
            const ByteVector &privateExponent = {});
Pkey GenerateRsa(int bits);
// A part of an OpenSSL RSA key (OSSL_PKEY_PARAM_RSA_...), big-endian.
ByteVector RsaPart(const EVP_PKEY *key, const char *name);
// The raw public operation with the given padding (RSA_PKCS1_PADDING or
// RSA_NO_PADDING): what a signature recovers to.
ByteVector Recover(EVP_PKEY *key, const ByteVector &signature, int padding);
ByteVector OpenSslEncrypt(EVP_PKEY *key, const ByteVector &data);
ByteVector OpenSslDecrypt(EVP_PKEY *key, const ByteVector &cipher);
ByteVector AesEcb(bool encrypt, const ByteVector &key, const ByteVector &data);

// The parts of an RSA private key that must stay secret: private exponent,
// primes, CRT exponents and coefficient.
std::vector<ByteVector> PrivateParts(const EVP_PKEY *key);

// OpenSSL's names of the values that go into CKA_PRIME_1, CKA_PRIME_2,
// CKA_EXPONENT_1, CKA_EXPONENT_2 and CKA_COEFFICIENT, in that order.
using CrtNames = std::array<const char *, 5>;
inline constexpr CrtNames kCrtInOrder = {
    OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

// The library's template of an imported private key (a sensitive token
// key), from an OpenSSL key; `crt` names the values that fill the five CRT
// attributes.
Template ImportTemplate(EVP_PKEY *key, const std::string &id, const CrtNames &crt = kCrtInOrder);

class SoftTokenTest : public ModuleTest {
 protected:
  void BeforeInitialize() override;
  void TearDown() override;

  const std::filesystem::path &Folder() const { return folder_; }
  std::filesystem::path StorePath() const { return folder_ / "softtoken.store"; }
  ByteVector StoreBytes() const;
  void WriteStore(const ByteVector &bytes) const;
  // C_Finalize then C_Initialize, as a new process of the same store would.
  void Restart();
  // Runs `body` in a child process that opens the store afresh; returns
  // the child's exit code (0: its checks held).
  int InChild(const std::function<bool()> &body);

 private:
  std::filesystem::path folder_;
};

}  // namespace vexa::test
