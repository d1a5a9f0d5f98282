/*
 * Symmetric cryptography, key derivation, hashing and random bytes for the soft token, each a thin
 * wrapper over one OpenSSL call sequence. Lengths are checked against INT_MAX before OpenSSL sees
 * them, since its interfaces take int. Failure is reported either as a CK_RV or as an empty byte
 * string. SealGcm draws its nonce through RandomString and RandomBytes, and OpenGcm reads that
 * nonce back from the front of the sealed string.
 */
#include "softtoken/soft_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "softtoken/evp_handles.h"

namespace vexa::modules::soft {

// The key must hold 16 bytes, since EVP_aes_128_ecb reads that many from key.data(). With padding
// off, an input that is not a whole number of blocks makes EVP_CipherFinal_ex fail, which gives
// CKR_FUNCTION_FAILED.
CK_RV AesEcb(bool encrypt, const Bytes &key, const Bytes &input, Bytes &output) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return CKR_HOST_MEMORY;
  output.assign(input.size(), 0);
  int written = 0;
  int final = 0;
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), output.data() + written, &final) != 1) {
    return CKR_FUNCTION_FAILED;
  }
  // Without padding, final adds nothing, so the output keeps the input's length.
  output.resize(static_cast<std::size_t>(written + final));
  return CKR_OK;
}

Bytes Pbkdf2Sha256(const void *password, std::size_t length, const Bytes &salt,
                   std::uint32_t iterations) {
  Bytes key(kDerivedKeyLength);
  static const char kEmpty[] = "";
  // A null password is passed as an empty buffer, so OpenSSL is never handed a null pointer.
  const char *text = password != nullptr ? static_cast<const char *>(password) : kEmpty;
  // Zero iterations, or a length or count too large for int, gives the empty result instead of
  // being truncated.
  if (length > INT_MAX || iterations == 0 || iterations > INT_MAX ||
      PKCS5_PBKDF2_HMAC(text, static_cast<int>(length), salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(key.size()),
                        key.data()) != 1) {
    return Bytes();
  }
  return key;
}

namespace {

constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;

}  // namespace

Bytes SealGcm(const Bytes &key, const Bytes &plain, const Bytes &associated) {
  CipherContext context(EVP_CIPHER_CTX_new());
  // The nonce is drawn first and becomes the front of the output. An empty result from
  // RandomString fails the size check below.
  Bytes sealed = RandomString(kNonceLength);
  if (!context || key.size() != kGcmKeyLength || sealed.size() != kNonceLength ||
      plain.size() > INT_MAX || associated.size() > INT_MAX) {
    return Bytes();
  }
  // Layout is nonce, ciphertext, tag. For example, 5 plain bytes give 12 + 5 + 16 = 33 bytes.
  sealed.resize(kNonceLength + plain.size() + kTagLength);
  int written = 0, final = 0, ignored = 0;
  std::uint8_t *out = sealed.data() + kNonceLength;
  // The associated data goes in with a null output buffer, so it is authenticated but produces no
  // ciphertext. GCM adds no padding, which is why written + final must equal the plain length.
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) !=
          1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &ignored, associated.data(),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &written, plain.data(),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + written, &final) != 1 ||
      static_cast<std::size_t>(written + final) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength),
                          out + plain.size()) != 1) {
    return Bytes();
  }
  return sealed;
}

bool OpenGcm(const Bytes &key, const Bytes &sealed, const Bytes &associated, Bytes &plain) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || key.size() != kGcmKeyLength || sealed.size() < kNonceLength + kTagLength ||
      sealed.size() > INT_MAX || associated.size() > INT_MAX) {
    return false;
  }
  // The smallest valid input is 28 bytes, which holds an empty plaintext.
  const std::size_t length = sealed.size() - kNonceLength - kTagLength;
  Bytes tag(sealed.end() - kTagLength, sealed.end());
  Bytes out(length);
  int written = 0, final = 0, ignored = 0;
  // The expected tag must be set before EVP_DecryptFinal_ex, which is the step that fails on any
  // mismatch. On failure `plain` is left untouched.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) !=
          1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &ignored, associated.data(),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), out.data(), &written, sealed.data() + kNonceLength,
                        static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out.data() + written, &final) != 1) {
    return false;
  }
  out.resize(static_cast<std::size_t>(written + final));
  plain = std::move(out);
  return true;
}

Bytes HmacSha256(const Bytes &key, const Bytes &data) {
  // The buffer is sized for the largest digest, then cut to the 32 bytes that HMAC-SHA-256 writes.
  Bytes mac(EVP_MAX_MD_SIZE);
  std::size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(),
                data.size(), mac.data(), mac.size(), &length) == nullptr) {
    return Bytes();
  }
  mac.resize(length);
  return mac;
}

Bytes RandomString(std::size_t length) {
  Bytes random(length);
  if (RandomBytes(random.data(), static_cast<CK_ULONG>(length)) != CKR_OK) return Bytes();
  return random;
}

CK_RV RandomBytes(CK_BYTE *output, CK_ULONG length) {
  while (length > 0) {
    // RAND_bytes takes an int length, so larger requests are filled in INT_MAX-sized pieces. A
    // zero length returns CKR_OK without calling it.
    const int chunk = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    if (RAND_bytes(output, chunk) != 1) return CKR_FUNCTION_FAILED;
    output += chunk;
    length -= static_cast<CK_ULONG>(chunk);
  }
  return CKR_OK;
}

Bytes Sha256(const std::uint8_t *data, std::size_t length) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(data, length, digest.data(), &size, EVP_sha256(), nullptr) != 1) return Bytes();
  digest.resize(size);
  return digest;
}

}  // namespace vexa::modules::soft
