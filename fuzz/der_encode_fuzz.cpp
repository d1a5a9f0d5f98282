// EncodePublicKeyDer over arbitrary records, field lengths and output
// capacities. On success the output is exactly the canonical encoding of
// the two fields' significant bytes and nothing past it is written; every
// failure (a zero field, a field length above 256, too little room) writes
// neither the output nor its length.
//
// Input: a capacity mode byte, a field-length byte, then the record's
// bytes from its start (missing bytes are zero).
#include <algorithm>
#include <cstring>

#include "fuzz_input.h"
#include "key_record.h"
#include "verifier/der_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  using namespace vexa;
  using namespace vexa::fuzz;
  constexpr std::size_t kRecordSize = 516;
  constexpr std::size_t kModulus = 4;
  constexpr std::size_t kExponent = 260;
  FuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  const uint8_t fieldByte = input.Byte();
  // Mostly the callers' 256; otherwise shorter fields, or one too long.
  const uint32_t fieldLength = fieldByte < 0xC0 ? 256 : fieldByte == 0xFF ? 257 : fieldByte - 0xBF;
  Bytes record = input.Take(kRecordSize);
  record.resize(kRecordSize, 0);

  const Bytes modulus = Significant(record.data() + kModulus, std::min<uint32_t>(fieldLength, 256));
  const Bytes exponent =
      Significant(record.data() + kExponent, std::min<uint32_t>(fieldLength, 256));
  const bool encodable = fieldLength <= 256 && !modulus.empty() && !exponent.empty();
  const Bytes expected = encodable ? test::RsaPublicKeyDer(modulus, exponent) : Bytes();

  // The room: the encoding's own length, one byte less, or the largest.
  const bool noOutput = (mode & 3) == 3;
  uint32_t capacity = verifier::kMaxPublicKeyDer;
  if ((mode & 3) == 1) capacity = static_cast<uint32_t>(expected.size());
  if ((mode & 3) == 2) capacity = expected.empty() ? 0 : static_cast<uint32_t>(expected.size() - 1);
  constexpr uint8_t kUnwritten = 0xA5;
  Bytes out(capacity + 16, kUnwritten);
  uint32_t length = 0xFFFFFFFF;
  const int32_t result = verifier::EncodePublicKeyDer(
      record.data(), noOutput ? nullptr : out.data(), &length, fieldLength, capacity);

  const bool fits = noOutput || expected.size() <= capacity;
  if (!encodable || !fits) {
    FUZZ_CHECK(result == -1);
    FUZZ_CHECK(length == 0xFFFFFFFF);
    FUZZ_CHECK(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kUnwritten; }));
    return 0;
  }
  FUZZ_CHECK(result == 0);
  FUZZ_CHECK(length == expected.size());
  if (noOutput) {
    FUZZ_CHECK(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kUnwritten; }));
    return 0;
  }
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), out.begin()));
  FUZZ_CHECK(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end(),
                         [](uint8_t b) { return b == kUnwritten; }));
  return 0;
}
