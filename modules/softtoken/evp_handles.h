// Owning handles of OpenSSL objects, freed (and wiped, for numbers) on every
// path.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace vexa::modules::soft {

// Deleters for the owning handles below: as the deleter type of std::unique_ptr, each frees its
// object with the matching OpenSSL call when the handle goes out of scope or is reset, and
// unique_ptr never calls it for a null pointer.
struct PkeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
// BN_clear_free zeroes the number's memory before freeing it, so key parts held in a Bignum leave
// no copy in freed memory.
struct BignumClearFree {
  void operator()(BIGNUM *number) const { BN_clear_free(number); }
};
struct ParamBuildFree {
  void operator()(OSSL_PARAM_BLD *builder) const { OSSL_PARAM_BLD_free(builder); }
};
// Frees the parameter array that OSSL_PARAM_BLD_to_param allocates.
struct ParamFree {
  void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using Bignum = std::unique_ptr<BIGNUM, BignumClearFree>;
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree>;
using Params = std::unique_ptr<OSSL_PARAM, ParamFree>;

}  // namespace vexa::modules::soft
