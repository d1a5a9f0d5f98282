// VEXA_Verify with a caller's record. Keys with a modulus and exponent of
// at most 8 bytes are checked against a plain square-and-multiply with
// shift-and-add products: the result code, the 128 output bytes (the 64-byte
// block of the 512-bit class, then zeros) and the output length. Any other
// record must give one of the verifier's codes, set the length only once
// the key is encoded, and write the output only on success.
//
// Input: a header byte. Bit 7 clear: a small key; bits 0-2 give the
// modulus length less 1, bits 3-5 the exponent length less 1, bit 6 a
// signature one byte off the nominal 64; then the modulus, the exponent
// and the signature's low bytes. Bit 7 set: the record's 516 bytes (of its
// exponent field only the last 8 bytes count), then the signature.
#include <algorithm>

#include "fuzz_input.h"
#include "key_record.h"
#include "vexa_tk.h"

namespace {

using vexa::fuzz::Bytes;

uint64_t Number(const Bytes &bytes) {
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// (a + b) mod m for a, b < m, without overflow.
uint64_t AddMod(uint64_t a, uint64_t b, uint64_t m) { return a >= m - b ? a - (m - b) : a + b; }

// a × b mod m for a, b < m.
uint64_t MulMod(uint64_t a, uint64_t b, uint64_t m) {
  uint64_t product = 0;
  for (int bit = 63; bit >= 0; --bit) {
    product = AddMod(product, product, m);
    if ((b >> bit & 1) != 0) product = AddMod(product, a, m);
  }
  return product;
}

uint64_t PowMod(uint64_t base, uint64_t exponent, uint64_t modulus) {
  uint64_t result = 1 % modulus;
  for (int bit = 63; bit >= 0; --bit) {
    result = MulMod(result, result, modulus);
    if ((exponent >> bit & 1) != 0) result = MulMod(result, base, modulus);
  }
  return result;
}

constexpr uint8_t kUnwritten = 0xEE;

bool Untouched(const Bytes &output) {
  return std::all_of(output.begin(), output.end(), [](uint8_t b) { return b == kUnwritten; });
}

int32_t Verify(const Bytes &record, const Bytes &signature, Bytes &output, uint32_t &length) {
  output.assign(128, kUnwritten);
  length = 0xFFFFFFFF;
  return VEXA_Verify(nullptr, "", 0, record.data(), signature.data(),
                     static_cast<uint32_t>(signature.size()), output.data(), &length);
}

void SmallKey(uint8_t header, vexa::fuzz::FuzzInput &input) {
  const Bytes modulusBytes = input.Take(1 + (header & 7));
  const Bytes exponentBytes = input.Take(1 + (header >> 3 & 7));
  const std::size_t signatureLength = (header & 0x40) != 0 ? 65 : 64;
  Bytes signature(signatureLength, 0);
  const Bytes low = input.Take(signatureLength);
  std::copy(low.begin(), low.end(), signature.end() - static_cast<std::ptrdiff_t>(low.size()));

  const uint64_t modulus = Number(modulusBytes);
  const uint64_t exponent = Number(exponentBytes);
  Bytes output;
  uint32_t length = 0;
  const int32_t result =
      Verify(vexa::test::PublicKeyRecord(modulusBytes, exponentBytes), signature, output, length);

  if (modulus == 0 || exponent == 0) {  // a zero value cannot be encoded
    FUZZ_CHECK(result == -6 && length == 0xFFFFFFFF && Untouched(output));
    return;
  }
  FUZZ_CHECK(length == 128);
  if (signatureLength != 64) {
    FUZZ_CHECK(result == 1030 && Untouched(output));
    return;
  }
  const bool highBytes =
      std::any_of(signature.begin(), signature.end() - 8, [](uint8_t b) { return b != 0; });
  const uint64_t value = Number(Bytes(signature.end() - 8, signature.end()));
  if (highBytes || value >= modulus) {
    FUZZ_CHECK(result == 1025 && Untouched(output));
    return;
  }
  FUZZ_CHECK(result == 0);
  Bytes expected(128, 0);
  const uint64_t block = PowMod(value, exponent, modulus);
  for (int i = 0; i < 8; ++i) expected[63 - i] = static_cast<uint8_t>(block >> (8 * i));
  FUZZ_CHECK(output == expected);
}

void AnyRecord(vexa::fuzz::FuzzInput &input) {
  Bytes record = input.Take(516);
  record.resize(516, 0);
  // An exponent of at most 8 bytes keeps a run fast; long exponents are the
  // arithmetic target's business.
  std::fill(record.begin() + 260, record.end() - 8, 0);
  const Bytes signature = input.Take(300);
  Bytes output;
  uint32_t length = 0;
  const int32_t result = Verify(record, signature, output, length);
  FUZZ_CHECK(result == 0 || result == -6 || result == 1025 || result == 1030);
  FUZZ_CHECK(length == (result == -6 ? 0xFFFFFFFF : 128));
  if (result != 0) FUZZ_CHECK(Untouched(output));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  vexa::fuzz::FuzzInput input(data, size);
  const uint8_t header = input.Byte();
  if ((header & 0x80) == 0) {
    SmallKey(header, input);
  } else {
    AnyRecord(input);
  }
  return 0;
}
