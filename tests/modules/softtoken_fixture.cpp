/*
 * Gives the soft-token tests OpenSSL helpers and a fixture. The helpers build or generate RSA
 * keys, read their parts back as big-endian bytes, run raw RSA and AES-128-ECB operations, and
 * fill the template of an imported private key. The fixture gives each test its own temporary
 * folder and points the module at it through environment variables in BeforeInitialize. After the
 * base teardown it deletes the folder. Tests can read or overwrite the store file directly,
 * restart the module, or run checks in a forked child that opens the store afresh.
 */
#include "softtoken_fixture.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vexa::test {
namespace {

struct BignumDelete {
  void operator()(BIGNUM *number) const { BN_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumDelete>;

// BN_bin2bn reads the bytes big-endian; the size is cast to int.
Bignum ToBignum(const ByteVector &bytes) {
  return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

struct ContextDelete {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextDelete>;

enum class Direction { kRecover, kEncrypt, kDecrypt };

// Each call makes its own context from the key, starts the chosen operation and sets the padding;
// any step that does not return 1 gives an empty vector.
ByteVector Apply(EVP_PKEY *key, Direction direction, const ByteVector &input, int padding) {
  Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  int ready = 0;
  if (direction == Direction::kRecover) ready = EVP_PKEY_verify_recover_init(context.get());
  if (direction == Direction::kEncrypt) ready = EVP_PKEY_encrypt_init(context.get());
  if (direction == Direction::kDecrypt) ready = EVP_PKEY_decrypt_init(context.get());
  if (ready != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) != 1) return {};
  // The buffer is the key's modulus size, for example 128 bytes for a 1024-bit key. `length` goes
  // in as that capacity and comes back as the bytes written, so a recovered 20-byte hash is
  // trimmed to 20.
  ByteVector output(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t length = output.size();
  int done = 0;
  if (direction == Direction::kRecover) {
    done =
        EVP_PKEY_verify_recover(context.get(), output.data(), &length, input.data(), input.size());
  } else if (direction == Direction::kEncrypt) {
    done = EVP_PKEY_encrypt(context.get(), output.data(), &length, input.data(), input.size());
  } else {
    done = EVP_PKEY_decrypt(context.get(), output.data(), &length, input.data(), input.size());
  }
  if (done != 1) return {};
  output.resize(length);
  return output;
}

}  // namespace

Pkey RsaKey(const ByteVector &modulus, const ByteVector &publicExponent,
            const ByteVector &privateExponent) {
  OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
  // `d` is declared here rather than inside the branch, because the builder only copies the
  // numbers in OSSL_PARAM_BLD_to_param, so all three must still be alive then.
  Bignum n = ToBignum(modulus), e = ToBignum(publicExponent), d;
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e.get());
  if (!privateExponent.empty()) {
    d = ToBignum(privateExponent);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_D, d.get());
  }
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
  Context context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *key = nullptr;
  EVP_PKEY_fromdata_init(context.get());
  // An empty private exponent selects a public key; otherwise a key pair with n, e and d only. If
  // the import fails, `key` stays null and the returned Pkey is empty.
  EVP_PKEY_fromdata(context.get(), &key,
                    privateExponent.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  return Pkey(key);
}

Pkey GenerateRsa(int bits) { return Pkey(EVP_RSA_gen(static_cast<unsigned>(bits))); }

// A part the key lacks gives an empty vector. BN_num_bytes drops leading zero bytes, so exponent
// 65537 comes back as the three bytes 01 00 01.
ByteVector RsaPart(const EVP_PKEY *key, const char *name) {
  BIGNUM *raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
  Bignum number(raw);
  ByteVector bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
  BN_bn2bin(number.get(), bytes.data());
  return bytes;
}

ByteVector Recover(EVP_PKEY *key, const ByteVector &signature, int padding) {
  return Apply(key, Direction::kRecover, signature, padding);
}

ByteVector OpenSslEncrypt(EVP_PKEY *key, const ByteVector &data) {
  return Apply(key, Direction::kEncrypt, data, RSA_PKCS1_PADDING);
}

ByteVector OpenSslDecrypt(EVP_PKEY *key, const ByteVector &cipher) {
  return Apply(key, Direction::kDecrypt, cipher, RSA_PKCS1_PADDING);
}

ByteVector AesEcb(bool encrypt, const ByteVector &key, const ByteVector &data) {
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
  // Padding is off, so `data` should be a whole number of 16-byte blocks. The 16 spare bytes leave
  // room for what the final call writes, and the resize keeps only written + final, for example 32
  // bytes in and 32 out.
  ByteVector output(data.size() + 16);
  int written = 0, final = 0;
  EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_CipherUpdate(context, output.data(), &written, data.data(), static_cast<int>(data.size()));
  EVP_CipherFinal_ex(context, output.data() + written, &final);
  EVP_CIPHER_CTX_free(context);
  output.resize(static_cast<std::size_t>(written + final));
  return output;
}

std::vector<ByteVector> PrivateParts(const EVP_PKEY *key) {
  std::vector<ByteVector> parts;
  // The order is fixed: d, both primes, both CRT exponents, then the coefficient. A missing part
  // still pushes an empty entry, so the list always has six.
  for (const char *name : {OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1,
                           OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
    parts.push_back(RsaPart(key, name));
  }
  return parts;
}

// Label and id both take `id`. Reading the CRT values through `crt` lets a test put them into the
// wrong attributes.
Template ImportTemplate(EVP_PKEY *key, const std::string &id, const CrtNames &crt) {
  Template t;
  t.Number(CKA_CLASS, CKO_PRIVATE_KEY)
      .Flag(CKA_TOKEN, true)
      .Flag(CKA_PRIVATE, true)
      .Flag(CKA_MODIFIABLE, true)
      .Text(CKA_LABEL, id)
      .Number(CKA_KEY_TYPE, CKK_RSA)
      .Text(CKA_ID, id)
      .Empty(CKA_START_DATE)
      .Empty(CKA_END_DATE)
      .Flag(CKA_DERIVE, false)
      .Flag(CKA_LOCAL, false)
      .Empty(CKA_SUBJECT)
      .Flag(CKA_SENSITIVE, true)
      .Flag(CKA_DECRYPT, true)
      .Flag(CKA_SIGN, true)
      .Flag(CKA_SIGN_RECOVER, true)
      .Flag(CKA_UNWRAP, true)
      .Flag(CKA_EXTRACTABLE, false)
      .Flag(CKA_ALWAYS_SENSITIVE, true)
      .Flag(CKA_NEVER_EXTRACTABLE, true)
      .Bytes(CKA_MODULUS, RsaPart(key, OSSL_PKEY_PARAM_RSA_N))
      .Bytes(CKA_PUBLIC_EXPONENT, RsaPart(key, OSSL_PKEY_PARAM_RSA_E))
      .Bytes(CKA_PRIVATE_EXPONENT, RsaPart(key, OSSL_PKEY_PARAM_RSA_D))
      .Bytes(CKA_PRIME_1, RsaPart(key, crt[0]))
      .Bytes(CKA_PRIME_2, RsaPart(key, crt[1]))
      .Bytes(CKA_EXPONENT_1, RsaPart(key, crt[2]))
      .Bytes(CKA_EXPONENT_2, RsaPart(key, crt[3]))
      .Bytes(CKA_COEFFICIENT, RsaPart(key, crt[4]));
  return t;
}

void SoftTokenTest::BeforeInitialize() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexa_softtoken_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the string then holds the path of the folder it made.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  ASSERT_EQ(setenv("VEXA_SOFTTOKEN_DIR", folder_.c_str(), 1), 0);
  // Cleared so that a value in the surrounding environment does not change how the module behaves
  // in tests.
  unsetenv("VEXA_SOFTTOKEN_STRICT");
  // PIN records made with the fewest iterations the module takes: every
  // test makes a store of its own. The full figure has a test of its own.
  ASSERT_EQ(setenv("VEXA_SOFTTOKEN_KDF_ITERATIONS", kFastPinIterations, 1), 0);
}

void SoftTokenTest::TearDown() {
  // The base teardown runs first, so the module is done with the store before its folder is
  // removed.
  ModuleTest::TearDown();
  std::filesystem::remove_all(folder_);
}

ByteVector SoftTokenTest::StoreBytes() const {
  // A missing store reads as an empty vector.
  std::ifstream in(StorePath(), std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SoftTokenTest::WriteStore(const ByteVector &bytes) const {
  std::ofstream out(StorePath(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void SoftTokenTest::Restart() {
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
}

// The child's result is its exit code: 0 only if C_Initialize succeeded and `body` returned true.
// _exit skips the child's static destructors and atexit handlers. A child ended by a signal gives
// -1.
int SoftTokenTest::InChild(const std::function<bool()> &body) {
  const pid_t child = fork();
  if (child == 0) {
    // The child's copy of the module lets the parent's lock file go and
    // takes the store as a process of its own.
    F().C_Finalize(nullptr);
    const bool ok = F().C_Initialize(nullptr) == CKR_OK && body();
    F().C_Finalize(nullptr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vexa::test
