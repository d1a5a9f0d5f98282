#include "softtoken/store_format.h"

#include <cstring>

#include "softtoken/soft_crypto.h"

namespace vexa::modules::soft {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'S', 'T', 'O', 'K', 'E', 'N'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderLength = sizeof kMagic + 4 + 8;
constexpr std::size_t kDigestLength = 32;
constexpr std::uint8_t kUserPinInitialized = 0x01;

class Writer {
 public:
  explicit Writer(Bytes &out) : out_(out) {}
  void Number(std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
      out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  void Raw(const void *data, std::size_t length) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out_.insert(out_.end(), bytes, bytes + length);
  }
  void Sized(const Bytes &value) {
    Number(value.size(), 4);
    Raw(value.data(), value.size());
  }

 private:
  Bytes &out_;
};

// Walks [position, end) and never reads past end; every read after a
// failed one fails too.
class Reader {
 public:
  Reader(const std::uint8_t *begin, const std::uint8_t *end) : position_(begin), end_(end) {}
  bool Number(std::uint64_t &value, int bytes) {
    if (!Has(static_cast<std::size_t>(bytes))) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | *position_++;
    return true;
  }
  bool Raw(void *data, std::size_t length) {
    if (!Has(length)) return false;
    std::memcpy(data, position_, length);
    position_ += length;
    return true;
  }
  bool Sized(Bytes &value) {
    std::uint64_t length = 0;
    if (!Number(length, 4) || !Has(length)) return false;
    value.assign(position_, position_ + length);
    position_ += length;
    return true;
  }
  bool AtEnd() const { return ok_ && position_ == end_; }

 private:
  bool Has(std::uint64_t length) {
    ok_ = ok_ && length <= static_cast<std::uint64_t>(end_ - position_);
    return ok_;
  }

  const std::uint8_t *position_;
  const std::uint8_t *end_;
  bool ok_ = true;
};

void WritePayload(const Token &token, Writer &out) {
  out.Raw(token.label.data(), token.label.size());
  out.Raw(token.serialNumber.data(), token.serialNumber.size());
  out.Number(token.userPinInitialized ? kUserPinInitialized : 0, 1);
  out.Number(token.userPinFailures, 4);
  out.Sized(token.user.salt);
  out.Sized(token.user.digest);
  out.Sized(token.officer.salt);
  out.Sized(token.officer.digest);
  out.Number(token.nextObjectSerial, 8);
  std::uint32_t count = 0;
  for (const auto &entry : token.objects.All()) count += entry.second.IsTokenObject() ? 1 : 0;
  out.Number(count, 4);
  for (const auto &[handle, object] : token.objects.All()) {
    if (!object.IsTokenObject()) continue;
    out.Number(object.serial, 8);
    out.Number(object.attributes.All().size(), 4);
    for (const Attribute &attribute : object.attributes.All()) {
      out.Number(attribute.type, 8);
      out.Sized(attribute.value);
    }
  }
}

bool ReadPayload(Reader &in, StoreImage &image) {
  TokenState &state = image.state;
  std::uint64_t flags = 0, failures = 0, count = 0;
  bool ok = in.Raw(state.label.data(), state.label.size()) &&
            in.Raw(state.serialNumber.data(), state.serialNumber.size()) && in.Number(flags, 1) &&
            in.Number(failures, 4) && in.Sized(state.user.salt) && in.Sized(state.user.digest) &&
            in.Sized(state.officer.salt) && in.Sized(state.officer.digest) &&
            in.Number(state.nextObjectSerial, 8) && in.Number(count, 4);
  state.userPinInitialized = (flags & kUserPinInitialized) != 0;
  state.userPinFailures = static_cast<unsigned>(failures);
  for (std::uint64_t i = 0; ok && i < count; ++i) {
    StoreImage::StoredObject object{};
    std::uint64_t attributes = 0;
    ok = in.Number(object.serial, 8) && in.Number(attributes, 4);
    for (std::uint64_t j = 0; ok && j < attributes; ++j) {
      std::uint64_t type = 0;
      Bytes value;
      ok = in.Number(type, 8) && in.Sized(value);
      if (ok) object.attributes.Set(static_cast<CK_ATTRIBUTE_TYPE>(type), std::move(value));
    }
    if (ok) image.objects.push_back(std::move(object));
  }
  return ok && in.AtEnd();
}

}  // namespace

Bytes SerializeStore(const Token &token) {
  Bytes payload;
  Writer payloadWriter(payload);
  WritePayload(token, payloadWriter);
  Bytes file;
  Writer out(file);
  out.Raw(kMagic, sizeof kMagic);
  out.Number(kVersion, 4);
  out.Number(payload.size(), 8);
  out.Raw(payload.data(), payload.size());
  const Bytes digest = Sha256(file.data(), file.size());
  out.Raw(digest.data(), digest.size());
  return file;
}

bool ParseStore(const Bytes &file, StoreImage &image) {
  if (file.size() < kHeaderLength + kDigestLength) return false;
  const std::size_t signedLength = file.size() - kDigestLength;
  const Bytes digest = Sha256(file.data(), signedLength);
  if (digest.size() != kDigestLength ||
      std::memcmp(digest.data(), file.data() + signedLength, kDigestLength) != 0) {
    return false;
  }
  Reader header(file.data(), file.data() + kHeaderLength);
  char magic[sizeof kMagic];
  std::uint64_t version = 0, payloadLength = 0;
  if (!header.Raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
      !header.Number(version, 4) || version != kVersion || !header.Number(payloadLength, 8) ||
      payloadLength != signedLength - kHeaderLength) {
    return false;
  }
  Reader payload(file.data() + kHeaderLength, file.data() + signedLength);
  return ReadPayload(payload, image);
}

}  // namespace vexa::modules::soft
