/*
 * Turns a token into store bytes and back. The layout is an 8-byte magic, a 4-byte version, an
 * 8-byte payload length, the payload, and a SHA-256 digest of everything before it. Writing always
 * uses kStoreVersion. Parsing accepts that version or format 1, which holds the PINs as salt and
 * digest pairs and has no object form byte. Token objects that MustSeal selects are written only
 * as their seal. Other token objects are written as plain attributes, and session objects are left
 * out entirely. WritePayload and ReadPayload must keep the same field order.
 */
#include "softtoken/store_format.h"

#include <cstring>

#include "softtoken/byte_codec.h"
#include "softtoken/pin_record.h"
#include "softtoken/soft_crypto.h"

namespace vexa::modules::soft {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'S', 'T', 'O', 'K', 'E', 'N'};
constexpr std::uint32_t kFormatOne = 1;
// The header is the magic plus 4 version bytes plus 8 length bytes, 20 bytes in all.
constexpr std::size_t kHeaderLength = sizeof kMagic + 4 + 8;
constexpr std::size_t kDigestLength = 32;
constexpr std::uint8_t kUserPinInitialized = 0x01;

constexpr std::uint8_t kOpenObject = 0;
constexpr std::uint8_t kSealedObject = 1;

void WriteAttributes(const Attributes &attributes, Writer &out) {
  // The count takes 4 bytes. Each attribute is its type in 8 bytes followed by its length-prefixed
  // value.
  out.Number(attributes.All().size(), 4);
  for (const Attribute &attribute : attributes.All()) {
    out.Number(attribute.type, 8);
    out.Sized(attribute.value);
  }
}

bool ReadAttributes(Reader &in, Attributes &attributes) {
  std::uint64_t count = 0;
  bool ok = in.Number(count, 4);
  for (std::uint64_t j = 0; ok && j < count; ++j) {
    std::uint64_t type = 0;
    Bytes value;
    ok = in.Number(type, 8) && in.Sized(value);
    if (ok) attributes.Set(static_cast<CK_ATTRIBUTE_TYPE>(type), std::move(value));
  }
  return ok;
}

// The count covers only token objects, matching the loop below. An object that must be sealed but
// has no seal yet fails the whole payload, so SerializeStore returns empty and nothing is written.
bool WritePayload(const Token &token, Writer &out) {
  out.Raw(token.label.data(), token.label.size());
  out.Raw(token.serialNumber.data(), token.serialNumber.size());
  out.Number(token.userPinInitialized ? kUserPinInitialized : 0, 1);
  out.Number(token.userPinFailures, 4);
  out.Number(token.officerPinFailures, 4);
  out.Sized(token.keyId);
  out.Sized(token.user);
  out.Sized(token.officer);
  out.Number(token.nextObjectSerial, 8);
  std::uint32_t count = 0;
  for (const auto &entry : token.objects.All()) count += entry.second.IsTokenObject() ? 1 : 0;
  out.Number(count, 4);
  for (const auto &[handle, object] : token.objects.All()) {
    if (!object.IsTokenObject()) continue;
    out.Number(object.serial, 8);
    if (MustSeal(object)) {
      if (object.sealed.empty()) return false;
      out.Number(kSealedObject, 1);
      out.Sized(object.sealed);
    } else {
      out.Number(kOpenObject, 1);
      WriteAttributes(object.attributes, out);
    }
  }
  return true;
}

// The PIN fields of either version.
bool ReadPins(Reader &in, std::uint32_t version, StoreImage &image) {
  TokenState &state = image.state;
  std::uint64_t userFailures = 0, officerFailures = 0;
  bool ok = in.Number(userFailures, 4);
  // Format 1 stores no officer failure count, so that count reads as zero. Its salt and digest
  // pairs go to the image for the upgrade, not into the token state.
  if (version == kFormatOne) {
    ok = ok && in.Sized(image.formatOneUser.salt) && in.Sized(image.formatOneUser.digest) &&
         in.Sized(image.formatOneOfficer.salt) && in.Sized(image.formatOneOfficer.digest);
  } else {
    ok = ok && in.Number(officerFailures, 4) && in.Sized(state.keyId) && in.Sized(state.user) &&
         in.Sized(state.officer);
  }
  state.userPinFailures = static_cast<unsigned>(userFailures);
  state.officerPinFailures = static_cast<unsigned>(officerFailures);
  return ok;
}

// The token key id and the records of a version-2 store: the officer's
// always, the user's unless the user PIN is not initialised (it is empty
// then).
bool PinRecordsValid(const StoreImage &image) {
  // Format-1 records are built during the upgrade, so there is nothing to check here yet.
  if (image.version == kFormatOne) return true;
  if (image.state.keyId.size() != kKeyIdLength) return false;
  PinRecordFields record;
  const TokenState &state = image.state;
  const bool user =
      state.userPinInitialized ? DecodePinRecord(state.user, record) : state.user.empty();
  return user && DecodePinRecord(state.officer, record);
}

bool ReadPayload(Reader &in, std::uint32_t version, StoreImage &image) {
  TokenState &state = image.state;
  std::uint64_t flags = 0, count = 0;
  bool ok = in.Raw(state.label.data(), state.label.size()) &&
            in.Raw(state.serialNumber.data(), state.serialNumber.size()) && in.Number(flags, 1) &&
            ReadPins(in, version, image) && in.Number(state.nextObjectSerial, 8) &&
            in.Number(count, 4);
  state.userPinInitialized = (flags & kUserPinInitialized) != 0;
  for (std::uint64_t i = 0; ok && i < count; ++i) {
    StoreImage::StoredObject object{};
    // The form defaults to open, so format-1 objects, which carry no form byte, are read as plain
    // attributes. Any form other than open or sealed fails the parse, as does an empty seal.
    std::uint64_t form = kOpenObject;
    ok = in.Number(object.serial, 8) && (version == kFormatOne || in.Number(form, 1));
    if (ok && form == kSealedObject) {
      ok = in.Sized(object.sealed) && !object.sealed.empty();
    } else {
      ok = ok && form == kOpenObject && ReadAttributes(in, object.attributes);
    }
    if (ok) image.objects.push_back(std::move(object));
  }
  image.version = version;
  // AtEnd rejects trailing bytes after the last object.
  return ok && in.AtEnd() && PinRecordsValid(image);
}

}  // namespace

bool MustSeal(const Object &object) {
  const CK_OBJECT_CLASS objectClass = object.Class();
  // A private-key or secret-key object is sealed even when it is not marked private.
  return object.IsPrivate() || objectClass == CKO_PRIVATE_KEY || objectClass == CKO_SECRET_KEY;
}

Bytes EncodeAttributes(const Attributes &attributes) {
  Bytes encoded;
  Writer out(encoded);
  WriteAttributes(attributes, out);
  return encoded;
}

bool DecodeAttributes(const Bytes &encoded, Attributes &attributes) {
  Reader in(encoded);
  // Bytes left over after the attributes make decoding fail.
  return ReadAttributes(in, attributes) && in.AtEnd();
}

Bytes SerializeStore(const Token &token) {
  Bytes payload;
  Writer payloadWriter(payload);
  if (!WritePayload(token, payloadWriter)) return Bytes();
  Bytes file;
  Writer out(file);
  out.Raw(kMagic, sizeof kMagic);
  out.Number(kStoreVersion, 4);
  out.Number(payload.size(), 8);
  out.Raw(payload.data(), payload.size());
  // The digest covers the header and the payload, and is appended last.
  const Bytes digest = Sha256(file.data(), file.size());
  out.Raw(digest.data(), digest.size());
  return file;
}

bool ParseStore(const Bytes &file, StoreImage &image) {
  // The shortest acceptable file is 20 + 32 = 52 bytes.
  if (file.size() < kHeaderLength + kDigestLength) return false;
  const std::size_t signedLength = file.size() - kDigestLength;
  // The digest is checked before anything is parsed, so any altered byte is refused.
  const Bytes digest = Sha256(file.data(), signedLength);
  if (digest.size() != kDigestLength ||
      std::memcmp(digest.data(), file.data() + signedLength, kDigestLength) != 0) {
    return false;
  }
  Reader header(file.data(), file.data() + kHeaderLength);
  char magic[sizeof kMagic];
  std::uint64_t version = 0, payloadLength = 0;
  // The length field must match the actual payload. For example, a 100-byte file has 68 signed
  // bytes, so the payload length must be 48.
  if (!header.Raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
      !header.Number(version, 4) || (version != kFormatOne && version != kStoreVersion) ||
      !header.Number(payloadLength, 8) || payloadLength != signedLength - kHeaderLength) {
    return false;
  }
  Reader payload(file.data() + kHeaderLength, file.data() + signedLength);
  return ReadPayload(payload, static_cast<std::uint32_t>(version), image);
}

}  // namespace vexa::modules::soft
