/*
 * Moves RSA keys between token attributes and OpenSSL EVP_PKEY objects, and runs RSA operations.
 * Parts are mapped through tables that pair attributes with OpenSSL parameter names. Generation
 * reads the parts out of a new key with StorePart. LoadRsaKey pushes them into a parameter builder
 * with PushPart and builds a key from the result; CheckNewRsaKey and RsaOperate both build on it.
 * PrivateKeyDigest hashes the same parts to give the key cache its lookup value.
 */
#include "softtoken/rsa_keys.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <iterator>

#include "softtoken/byte_codec.h"

namespace vexa::modules::soft {
namespace {

// Pairs a PKCS#11 attribute with the OpenSSL parameter name that holds the same number.
struct RsaPart {
  CK_ATTRIBUTE_TYPE attribute;
  const char *parameter;
};

// Key parts in the order the attributes list them.
constexpr RsaPart kPublicParts[] = {
    {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
    {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
};
constexpr RsaPart kPrivateExponent = {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D};
constexpr RsaPart kCrtParts[] = {
    {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
    {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
};

// BN_bin2bn reads the bytes as a big-endian unsigned number, and returns null on allocation
// failure.
Bignum ToBignum(const Bytes &value) {
  return Bignum(BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr));
}

// Reads one part of `key` into `attributes`.
bool StorePart(const EVP_PKEY *key, const RsaPart &part, Attributes &attributes) {
  BIGNUM *raw = nullptr;
  // With *raw null, EVP_PKEY_get_bn_param allocates a new BIGNUM; the next line takes ownership,
  // so it is cleared when freed.
  if (EVP_PKEY_get_bn_param(key, part.parameter, &raw) != 1) return false;
  Bignum number(raw);
  // BN_num_bytes gives the shortest length with no leading zeros; for example, an exponent of
  // 65537 is stored as the three bytes 01 00 01.
  Bytes value(static_cast<std::size_t>(BN_num_bytes(number.get())));
  BN_bn2bin(number.get(), value.data());
  attributes.Set(part.attribute, std::move(value));
  return true;
}

bool PushPart(OSSL_PARAM_BLD *builder, const RsaPart &part, const Attributes &attributes,
              std::vector<Bignum> &numbers) {
  // The caller must have checked that the attribute is present, because Value is dereferenced
  // unchecked. `numbers` keeps each BIGNUM alive until OSSL_PARAM_BLD_to_param has read it.
  numbers.push_back(ToBignum(*attributes.Value(part.attribute)));
  return numbers.back() != nullptr &&
         OSSL_PARAM_BLD_push_BN(builder, part.parameter, numbers.back().get()) == 1;
}

// The CRT parts are used only as a full set of five; a partial set is ignored entirely.
bool HasCrtParts(const Attributes &attributes) {
  return std::all_of(std::begin(kCrtParts), std::end(kCrtParts),
                     [&](const RsaPart &part) { return attributes.Has(part.attribute); });
}

// Any mechanism other than CKM_RSA_PKCS gets no padding, that is, raw RSA.
int Padding(CK_MECHANISM_TYPE mechanism) {
  return mechanism == CKM_RSA_PKCS ? RSA_PKCS1_PADDING : RSA_NO_PADDING;
}

// A PKCS#1 v1.5 decryption failure must be reported, not hidden behind a
// synthetic plaintext, as newer OpenSSL releases do by default.
void ReportPaddingErrors(EVP_PKEY_CTX *context) {
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
  // Turns implicit rejection off so that a bad padding makes decryption fail. This is compiled in
  // only when the headers define the parameter, and the result of setting it is not checked.
  unsigned int off = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &off),
                         OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX_set_params(context, params);
#else
  (void)context;
#endif
}

}  // namespace

CK_RV GenerateRsaKeyPair(CK_ULONG bits, const Bytes &publicExponent, Attributes &publicKey,
                         Attributes &privateKey) {
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  Bignum exponent = ToBignum(publicExponent);
  // Any setup failure, including a context that could not be allocated, is reported as
  // CKR_ATTRIBUTE_VALUE_INVALID.
  if (!context || !exponent || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits)) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1) {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  EVP_PKEY *raw = nullptr;
  if (EVP_PKEY_generate(context.get(), &raw) != 1) return CKR_FUNCTION_FAILED;
  Pkey key(raw);
  for (const RsaPart &part : kPublicParts) {
    // The modulus and public exponent are written into both templates.
    if (!StorePart(key.get(), part, publicKey) || !StorePart(key.get(), part, privateKey)) {
      return CKR_FUNCTION_FAILED;
    }
  }
  // The private template gets d and then all five CRT parts, so a generated private key always
  // carries the full CRT set.
  if (!StorePart(key.get(), kPrivateExponent, privateKey)) return CKR_FUNCTION_FAILED;
  for (const RsaPart &part : kCrtParts) {
    if (!StorePart(key.get(), part, privateKey)) return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}

CK_RV LoadRsaKey(const Attributes &attributes, bool privateKey, Pkey &key) {
  for (const RsaPart &part : kPublicParts) {
    if (!attributes.Has(part.attribute)) return CKR_TEMPLATE_INCOMPLETE;
  }
  // A public key needs n and e, and a private key also needs d; the CRT parts are optional.
  if (privateKey && !attributes.Has(kPrivateExponent.attribute)) return CKR_TEMPLATE_INCOMPLETE;

  ParamBuild builder(OSSL_PARAM_BLD_new());
  if (!builder) return CKR_HOST_MEMORY;
  std::vector<Bignum> numbers;
  // `built` short-circuits: after the first failed push no more parts are pushed, and `params`
  // stays null.
  bool built = true;
  for (const RsaPart &part : kPublicParts)
    built = built && PushPart(builder.get(), part, attributes, numbers);
  if (privateKey) {
    built = built && PushPart(builder.get(), kPrivateExponent, attributes, numbers);
    const bool crt = HasCrtParts(attributes);
    for (const RsaPart &part : kCrtParts) {
      if (crt) built = built && PushPart(builder.get(), part, attributes, numbers);
    }
  }
  // A failed push and parameters that OpenSSL rejects both end as CKR_ATTRIBUTE_VALUE_INVALID;
  // only a builder that could not be allocated gives CKR_HOST_MEMORY.
  Params params(built ? OSSL_PARAM_BLD_to_param(builder.get()) : nullptr);
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *raw = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &raw, privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  key.reset(raw);
  return CKR_OK;
}

CK_RV CheckNewRsaKey(const Attributes &attributes, bool privateKey) {
  Pkey key;
  const CK_RV loaded = LoadRsaKey(attributes, privateKey, key);
  // Public keys, and private keys without the full CRT set, only need to load; the pairwise check
  // runs only when all five CRT parts are given.
  if (loaded != CKR_OK || !privateKey || !HasCrtParts(attributes)) return loaded;
  // p * q = n, d * e = 1 modulo lcm(p - 1, q - 1), dp and dq the private
  // exponent modulo p - 1 and q - 1, and qinv * q = 1 modulo p.
  PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!context) return CKR_HOST_MEMORY;
  if (EVP_PKEY_pairwise_check(context.get()) != 1) {
    // Clears OpenSSL's error queue so this failure does not stay behind for later calls on the
    // thread.
    ERR_clear_error();
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  return CKR_OK;
}

Bytes PrivateKeyDigest(const Attributes &attributes) {
  // The digest covers n, e and d, plus the CRT parts when all five are present. Each part goes in
  // as a u32 length and then its bytes, so moving a byte from one part to the next changes the
  // digest. A missing n, e or d gives an empty result.
  std::vector<const RsaPart *> parts = {&kPublicParts[0], &kPublicParts[1], &kPrivateExponent};
  if (HasCrtParts(attributes)) {
    for (const RsaPart &part : kCrtParts) parts.push_back(&part);
  }
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return Bytes();
  for (const RsaPart *part : parts) {
    const Bytes *value = attributes.Value(part->attribute);
    if (value == nullptr) return Bytes();
    // The length goes in alone: the parts themselves are never copied.
    Bytes length;
    Writer(length).Number(value->size(), 4);
    if (EVP_DigestUpdate(context.get(), length.data(), length.size()) != 1 ||
        EVP_DigestUpdate(context.get(), value->data(), value->size()) != 1) {
      return Bytes();
    }
  }
  // The buffer is sized for the largest digest and then trimmed to the 32 bytes of SHA-256.
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) return Bytes();
  digest.resize(size);
  return digest;
}

CK_RV RsaOperate(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Attributes &key,
                 const Bytes &input, Bytes &output) {
  Pkey pkey;
  // Encryption loads only n and e; signing and decryption need the private key.
  const CK_RV loaded = LoadRsaKey(key, operation != RsaOperation::kEncrypt, pkey);
  // Any load failure, missing parts included, is reported as CKR_KEY_TYPE_INCONSISTENT.
  if (loaded != CKR_OK) return CKR_KEY_TYPE_INCONSISTENT;
  return RsaOperateWith(pkey.get(), operation, mechanism, input, output);
}

CK_RV RsaOperateWith(EVP_PKEY *pkey, RsaOperation operation, CK_MECHANISM_TYPE mechanism,
                     const Bytes &input, Bytes &output) {
  PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!context) return CKR_HOST_MEMORY;
  // The modulus length in bytes; for example, 256 for a 2048-bit key.
  const std::size_t size = static_cast<std::size_t>(EVP_PKEY_get_size(pkey));
  // Raw RSA works on a whole block: the data right-aligned in zeros.
  Bytes block = input;
  // Raw signing and encryption expect the input to be no longer than the modulus. For example, a
  // 20-byte input to a 2048-bit key gets 236 leading zero bytes.
  if (mechanism == CKM_RSA_X_509 && operation != RsaOperation::kDecrypt) {
    block.assign(size - input.size(), 0x00);
    block.insert(block.end(), input.begin(), input.end());
  }
  int ready = 0;
  switch (operation) {
    case RsaOperation::kSign:
      ready = EVP_PKEY_sign_init(context.get());
      break;
    case RsaOperation::kEncrypt:
      ready = EVP_PKEY_encrypt_init(context.get());
      break;
    case RsaOperation::kDecrypt:
      ready = EVP_PKEY_decrypt_init(context.get());
      ReportPaddingErrors(context.get());
      break;
  }
  if (ready != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), Padding(mechanism)) != 1) {
    return CKR_FUNCTION_FAILED;
  }
  // The output starts at modulus size, and `length` receives the actual size. A PKCS#1 decryption,
  // for example, gives a shorter plaintext, which is trimmed below.
  output.assign(size, 0);
  std::size_t length = output.size();
  int done = 0;
  switch (operation) {
    case RsaOperation::kSign:
      done = EVP_PKEY_sign(context.get(), output.data(), &length, block.data(), block.size());
      break;
    case RsaOperation::kEncrypt:
      done = EVP_PKEY_encrypt(context.get(), output.data(), &length, block.data(), block.size());
      break;
    case RsaOperation::kDecrypt:
      done = EVP_PKEY_decrypt(context.get(), output.data(), &length, block.data(), block.size());
      break;
  }
  if (done != 1) {
    // Raw input at or above the modulus, or a ciphertext that does not
    // decrypt to a padded block.
    return operation == RsaOperation::kDecrypt ? CKR_ENCRYPTED_DATA_INVALID : CKR_DATA_INVALID;
  }
  output.resize(length);
  return CKR_OK;
}

}  // namespace vexa::modules::soft
