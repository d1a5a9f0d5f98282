// Private RSA keys of token objects kept loaded for the process, so that a
// signature or a decryption does not build the OpenSSL key from the
// object's attributes at every call: building it, and the blinding and
// Montgomery values OpenSSL makes at a key's first use, cost more than a
// 1024-bit signature itself.
//
// A key is kept under its object's serial and the digest of its parts
// (PrivateKeyDigest), and found only when both match: an object whose parts
// differ from the ones loaded, whatever happened to the store meanwhile,
// never meets the key loaded for another. Keys are dropped as soon as their
// object is gone or locked (Prune) and all at once at Clear; OpenSSL clears
// the numbers of a key it frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/token.h"
#include "softtoken/evp_handles.h"

namespace vexa::modules::soft {

class RsaKeyCache {
 public:
  // The loaded key of the private key token object `key`, loaded now when
  // it is not kept yet; null when its parts cannot be loaded.
  EVP_PKEY *Get(const Object &key);
  // Drops the keys whose object is no longer on the token with the same
  // parts, or is locked.
  void Prune(const Token &token);
  void Clear() { entries_.clear(); }

 private:
  // Keys kept at most; the one kept longest goes first.
  static constexpr std::size_t kMaxKeys = 8;
  struct Entry {
    std::uint64_t serial = 0;
    Bytes digest;
    Pkey key;
  };
  // Is `object` the open private key token object `entry` was loaded from?
  static bool LoadedFrom(const Entry &entry, const Object &object);

  std::vector<Entry> entries_;
};

}  // namespace vexa::modules::soft
