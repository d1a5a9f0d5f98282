// OpenSSL's BIGNUM as the reference of the verifier's arithmetic tests: owned
// BIGNUMs and conversions from and to big-endian bytes and digit arrays.
#pragma once

#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "verifier/digit.h"

namespace vexa::test {

struct BnDeleter {
  void operator()(BIGNUM *bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct BnCtxDeleter {
  void operator()(BN_CTX *ctx) const { BN_CTX_free(ctx); }
};
using BnCtx = std::unique_ptr<BN_CTX, BnCtxDeleter>;

Bn NewBn();
// The value of a big-endian byte string.
Bn ToBn(const uint8_t *bytes, std::size_t length);
inline Bn ToBn(const std::vector<uint8_t> &bytes) { return ToBn(bytes.data(), bytes.size()); }
// The value of `digits` digits, least significant first.
Bn ToBn(const verifier::Digit *a, std::size_t digits);

// The value as exactly `bytes` big-endian bytes, zero-filled in front; empty
// when it needs more bytes.
std::vector<uint8_t> FromBn(const BIGNUM *bn, std::size_t bytes);

}  // namespace vexa::test
