/*
 * Keeps at most eight loaded RSA private keys, found by object serial and part digest. Get looks
 * an entry up by both. On a miss it loads the key with LoadRsaKey and, when the cache is full,
 * drops the oldest entry. Prune keeps an entry only while LoadedFrom still matches it to some
 * object on the token.
 */
#include "softtoken/rsa_key_cache.h"

#include <algorithm>

#include "softtoken/rsa_keys.h"

namespace vexa::modules::soft {

bool RsaKeyCache::LoadedFrom(const Entry &entry, const Object &object) {
  return object.serial == entry.serial && object.IsTokenObject() && !object.locked &&
         object.Class() == CKO_PRIVATE_KEY && PrivateKeyDigest(object.attributes) == entry.digest;
}

EVP_PKEY *RsaKeyCache::Get(const Object &key) {
  Bytes digest = PrivateKeyDigest(key.attributes);
  // An empty digest means n, e or d is missing or hashing failed, so nothing is loaded or kept.
  if (digest.empty()) return nullptr;
  for (const Entry &entry : entries_) {
    if (entry.serial == key.serial && entry.digest == digest) return entry.key.get();
  }
  Pkey loaded;
  if (LoadRsaKey(key.attributes, true, loaded) != CKR_OK) return nullptr;
  // Entries are appended at the back, so the front entry is the one kept longest.
  if (entries_.size() == kMaxKeys) entries_.erase(entries_.begin());
  entries_.push_back({key.serial, std::move(digest), std::move(loaded)});
  return entries_.back().key.get();
}

void RsaKeyCache::Prune(const Token &token) {
  std::erase_if(entries_, [&token](const Entry &entry) {
    const auto &objects = token.objects.All();
    return std::none_of(objects.begin(), objects.end(),
                        [&entry](const auto &held) { return LoadedFrom(entry, held.second); });
  });
}

}  // namespace vexa::modules::soft
