/*
 * Parses a soft-token store file so tests can look inside it. ReadStoreLayout walks the header's
 * version, the PIN section and the object list with a bounds-checked big-endian Cursor, and
 * ReadRecordLayout splits one encoded PIN record. DerivePinKey, GcmOpen and the two
 * associated-data builders let a test derive a PIN key and open AES-256-GCM sealed bytes.
 * ContainsAnyWindow searches bytes for any slice of a secret value.
 */
#include "store_layout.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace vexa::test {
namespace {

// The header comes first, the digest fills the file's last 32 bytes and is kept out of parsing,
// and a sealed value is nonce, ciphertext, then tag.
constexpr std::size_t kHeader = 20;
constexpr std::size_t kDigest = 32;
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

// Reads forward through a borrowed vector that must outlive the cursor. Every read checks the
// bytes left first, so at_ never passes end_ and end_ - at_ cannot wrap, provided begin is not
// after end.
class Cursor {
 public:
  Cursor(const ByteVector &bytes, std::size_t begin, std::size_t end)
      : bytes_(bytes), at_(begin), end_(end) {}
  // Big-endian: bytes 01 02 with length 2 give 258. A short read returns false and leaves value
  // and position unchanged.
  bool Number(std::uint64_t &value, std::size_t length) {
    if (end_ - at_ < length) return false;
    value = 0;
    for (std::size_t i = 0; i < length; ++i) value = (value << 8) | bytes_[at_++];
    return true;
  }
  bool Skip(std::size_t length) {
    if (end_ - at_ < length) return false;
    at_ += length;
    return true;
  }
  // A 4-byte length, then that many bytes. If the length is read but the bytes are too few, the
  // cursor stays past the length; callers give up on any false.
  bool String(ByteVector &value) {
    std::uint64_t length = 0;
    if (!Number(length, 4) || end_ - at_ < length) return false;
    value.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
    at_ += length;
    return true;
  }
  bool AtEnd() const { return at_ == end_; }

 private:
  const ByteVector &bytes_;
  std::size_t at_;
  std::size_t end_;
};

// A 4-byte count, then per attribute an 8-byte type and a value string, kept in file order with
// duplicates.
bool ReadAttributes(Cursor &in, StoreLayout::Object &object) {
  std::uint64_t count = 0;
  if (!in.Number(count, 4)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t type = 0;
    ByteVector value;
    if (!in.Number(type, 8) || !in.String(value)) return false;
    object.attributes.emplace_back(static_cast<CK_ATTRIBUTE_TYPE>(type), std::move(value));
  }
  return true;
}

// The failure counts are read into a variable that is thrown away. Version 1 keeps a count and
// then a salt and digest for each PIN; the salts are thrown away too. Other versions keep two
// counts, the key identifier, and the two PIN records for ReadRecordLayout.
bool ReadPins(Cursor &in, StoreLayout &layout) {
  std::uint64_t failures = 0;
  if (layout.version == 1) {
    ByteVector salt;
    return in.Number(failures, 4) && in.String(salt) && in.String(layout.formatOneUserDigest) &&
           in.String(salt) && in.String(layout.formatOneOfficerDigest);
  }
  return in.Number(failures, 4) && in.Number(failures, 4) && in.String(layout.keyId) &&
         in.String(layout.userRecord) && in.String(layout.officerRecord);
}

// Appends number as length big-endian bytes: 0x0102 with length 3 appends 00 01 02, and higher
// bytes are dropped.
ByteVector Concatenated(const ByteVector &first, std::uint64_t number, std::size_t length) {
  ByteVector bytes = first;
  for (std::size_t i = length; i-- > 0;)
    bytes.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  return bytes;
}

}  // namespace

// Files under 52 bytes are refused, which also keeps the body cursor's end after its start. The
// version is bytes 8 to 11. Parsing succeeds only if the objects end exactly where the digest
// begins, and the digest itself is not checked. On false, layout may be partly filled.
bool ReadStoreLayout(const ByteVector &file, StoreLayout &layout) {
  if (file.size() < kHeader + kDigest) return false;
  Cursor header(file, 8, kHeader);
  std::uint64_t version = 0;
  if (!header.Number(version, 4)) return false;
  layout.version = static_cast<std::uint32_t>(version);
  Cursor in(file, kHeader, file.size() - kDigest);
  std::uint64_t next = 0, count = 0;
  if (!in.Skip(32 + 16 + 1) || !ReadPins(in, layout) || !in.Number(next, 8) ||
      !in.Number(count, 4)) {
    return false;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    StoreLayout::Object object;
    std::uint64_t form = 0;
    if (!in.Number(object.serial, 8)) return false;
    // Version 1 objects have no form byte, so they are always attribute lists; form 1 marks a
    // sealed blob, and any other value is read as attributes.
    if (layout.version != 1 && !in.Number(form, 1)) return false;
    object.sealed = form == 1;
    if (!(object.sealed ? in.String(object.blob) : ReadAttributes(in, object))) return false;
    layout.objects.push_back(std::move(object));
  }
  return in.AtEnd();
}

// A scheme byte, 4-byte iterations and three strings, with nothing after them; scheme and
// iterations are stored even on failure, as 0 where they were not read.
bool ReadRecordLayout(const ByteVector &encoded, RecordLayout &record) {
  Cursor in(encoded, 0, encoded.size());
  std::uint64_t scheme = 0, iterations = 0;
  const bool ok = in.Number(scheme, 1) && in.Number(iterations, 4) && in.String(record.salt) &&
                  in.String(record.formerSalt) && in.String(record.sealed) && in.AtEnd();
  record.scheme = static_cast<std::uint8_t>(scheme);
  record.iterations = static_cast<std::uint32_t>(iterations);
  return ok;
}

// PBKDF2-HMAC-SHA256 over the PIN's length as 4 big-endian bytes followed by the PIN, with the
// record's salt and iterations. A 4-character PIN becomes 00 00 00 04 and then its characters,
// 32-byte key out.
ByteVector DerivePinKey(const RecordLayout &record, const std::string &pin) {
  ByteVector input = Concatenated({}, pin.size(), 4);
  input.insert(input.end(), pin.begin(), pin.end());
  ByteVector key(32);
  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(input.data()), static_cast<int>(input.size()),
                    record.salt.data(), static_cast<int>(record.salt.size()),
                    static_cast<int>(record.iterations), EVP_sha256(), 32, key.data());
  return key;
}

// A 40-byte sealed value holds 12 nonce bytes, 12 ciphertext bytes and a 16-byte tag. The
// associated data goes in before the ciphertext, and a wrong key, data or tag fails the final
// check, giving nullopt. The key must hold 32 bytes.
std::optional<ByteVector> GcmOpen(const ByteVector &key, const ByteVector &sealed,
                                  const ByteVector &associated) {
  if (sealed.size() < kNonce + kTag) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  const std::size_t length = sealed.size() - kNonce - kTag;
  // Spare room past the ciphertext length, cut back to what was actually written.
  ByteVector plain(length + 16);
  ByteVector tag(sealed.end() - kTag, sealed.end());
  int written = 0, final = 0, ignored = 0;
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) !=
          1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &ignored, associated.data(),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), plain.data(), &written, sealed.data() + kNonce,
                        static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), plain.data() + written, &final) != 1) {
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(written + final));
  return plain;
}

// The key identifier followed by one owner byte; it must equal what was bound in when the record
// was sealed.
ByteVector RecordAssociatedData(const ByteVector &keyId, std::uint8_t owner) {
  return Concatenated(keyId, owner, 1);
}

// The key identifier followed by the serial as 8 big-endian bytes.
ByteVector ObjectAssociatedData(const ByteVector &keyId, std::uint64_t serial) {
  return Concatenated(keyId, serial, 8);
}

// Searches for every run of min(window, size) consecutive bytes of value: a 10-byte value with
// window 4 makes 7 searches, and a value shorter than the window is searched whole. An empty value
// is never found.
bool ContainsAnyWindow(const ByteVector &haystack, const ByteVector &value, std::size_t window) {
  if (value.empty()) return false;
  const std::size_t length = std::min(window, value.size());
  for (std::size_t start = 0; start + length <= value.size(); ++start) {
    const auto begin = value.begin() + static_cast<std::ptrdiff_t>(start);
    if (std::search(haystack.begin(), haystack.end(), begin,
                    begin + static_cast<std::ptrdiff_t>(length)) != haystack.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace vexa::test
