// DecodePublicKeyDer on any input. Checked against a reference decoder
// written from the decoding rules, and for a round trip: a decoded key
// re-encodes to the canonical encoding of its values, which decodes to the
// same values again.
#include <cstring>
#include <optional>

#include "fuzz_input.h"
#include "key_record.h"
#include "verifier/der_decode.h"
#include "verifier/der_encode.h"

namespace vexa::fuzz {
namespace {

using verifier::kSoftKeyFieldSize;
using verifier::SoftPublicKey;

// One element's header at `at` within [at, end): the content length and
// the header size (identifier and length octets). Empty when the header
// does not fit or has more than 4 long-form length octets.
struct Header {
  uint64_t content;
  std::size_t size;
};

std::optional<Header> ReadHeader(const uint8_t *bytes, std::size_t at, std::size_t end) {
  if (end - at < 2) return std::nullopt;
  const uint8_t first = bytes[at + 1];
  if ((first & 0x80) == 0) return Header{first, 2};
  const std::size_t count = first & 0x7F;
  if (count > 4 || end - at - 2 < count) return std::nullopt;
  uint64_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes[at + 2 + i];
  return Header{length, 2 + count};
}

// The value bytes of an INTEGER that is exactly `bytes`.
std::optional<Bytes> ReferenceInteger(const Bytes &bytes) {
  if (bytes.size() < 2 || bytes[0] != 0x02) return std::nullopt;
  const auto header = ReadHeader(bytes.data(), 0, bytes.size());
  if (!header || header->content + header->size != bytes.size()) return std::nullopt;
  std::size_t from = header->size;
  if (header->content > 1 && bytes[from] == 0x00) ++from;  // one leading zero at most
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

uint32_t NominalBits(std::size_t modulusBytes) {
  return modulusBytes <= 64 ? 512 : modulusBytes <= 128 ? 1024 : 2048;
}

std::optional<SoftPublicKey> ReferenceDecode(const uint8_t *data, std::size_t size) {
  if (size < 2 || data[0] != 0x30 || data[1] == 0x00) return std::nullopt;
  const auto header = ReadHeader(data, 0, size);
  if (!header || header->content + header->size != size) return std::nullopt;
  std::vector<Bytes> members;
  for (std::size_t at = header->size; at < size;) {
    const auto member = ReadHeader(data, at, size);
    if (!member || member->content > size - at - member->size) return std::nullopt;
    const std::size_t total = member->size + static_cast<std::size_t>(member->content);
    members.emplace_back(data + at, data + at + total);
    at += total;
  }
  if (members.empty()) return std::nullopt;
  const auto modulus = ReferenceInteger(members[0]);
  if (!modulus || modulus->size() > 256 || members.size() < 2) return std::nullopt;
  const auto exponent = ReferenceInteger(members[1]);
  if (!exponent || exponent->size() > kSoftKeyFieldSize) return std::nullopt;
  SoftPublicKey key{};
  key.bits = NominalBits(modulus->size());
  std::copy(modulus->begin(), modulus->end(), key.modulus + kSoftKeyFieldSize - modulus->size());
  std::copy(exponent->begin(), exponent->end(),
            key.exponent + kSoftKeyFieldSize - exponent->size());
  return key;
}

bool SameValues(const SoftPublicKey &a, const SoftPublicKey &b) {
  return std::memcmp(a.modulus, b.modulus, kSoftKeyFieldSize) == 0 &&
         std::memcmp(a.exponent, b.exponent, kSoftKeyFieldSize) == 0;
}

}  // namespace
}  // namespace vexa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  using namespace vexa;
  using namespace vexa::fuzz;
  if (size > 0xFFFF) return 0;
  verifier::SoftPublicKey key;
  const int32_t result = verifier::DecodePublicKeyDer(data, static_cast<uint32_t>(size), &key);
  FUZZ_CHECK(result == 0 || result == 1);

  const auto reference = ReferenceDecode(data, size);
  FUZZ_CHECK((result == 0) == reference.has_value());
  if (result != 0) return 0;
  FUZZ_CHECK(key.bits == reference->bits);
  FUZZ_CHECK(SameValues(key, *reference));

  // Round trip through a record, whose value fields hold 256 bytes.
  const Bytes modulus = Significant(key.modulus, verifier::kSoftKeyFieldSize);
  const Bytes exponent = Significant(key.exponent, verifier::kSoftKeyFieldSize);
  if (exponent.size() > 256) return 0;
  const Bytes record = test::PublicKeyRecord(modulus, exponent);
  uint8_t der[verifier::kMaxPublicKeyDer];
  uint32_t length = 0;
  const int32_t encoded =
      verifier::EncodePublicKeyDer(record.data(), der, &length, 256, sizeof der);
  if (modulus.empty() || exponent.empty()) {
    FUZZ_CHECK(encoded == -1);  // a zero value has no encoding
    return 0;
  }
  FUZZ_CHECK(encoded == 0);
  FUZZ_CHECK(Bytes(der, der + length) == test::RsaPublicKeyDer(modulus, exponent));
  verifier::SoftPublicKey again;
  FUZZ_CHECK(verifier::DecodePublicKeyDer(der, length, &again) == 0);
  FUZZ_CHECK(SameValues(key, again));
  // The canonical encoding drops leading zeros, which may lower the class.
  FUZZ_CHECK(again.bits == NominalBits(modulus.size()) && again.bits <= key.bits);
  return 0;
}
