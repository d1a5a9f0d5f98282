/*
 * Provides the deterministic test data: each NumberSource seeds a 64-bit Mersenne Twister, so
 * every test draws the same numbers on every run. Its draws become byte strings, zero-padded digit
 * arrays, moduli, values below a modulus, and exponents. Free helpers convert hex text and digit
 * arrays to and from big-endian bytes. Numbers are sized to kBnDividendDigits so that any
 * operation can read past a value's significant digits into zeros.
 */
#include "test_numbers.h"

namespace vexa::test {

Number NewNumber() { return Number(verifier::kBnDividendDigits, 0); }

// One 64-bit draw is reduced modulo the bound.
uint32_t NumberSource::Below(uint32_t bound) { return static_cast<uint32_t>(engine_() % bound); }

std::vector<uint8_t> NumberSource::Bytes(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  // Each byte keeps the low 8 bits of its own draw.
  for (auto &byte : bytes) byte = static_cast<uint8_t>(engine_());
  return bytes;
}

Number NumberSource::Digits(std::size_t digits) {
  Number a = NewNumber();
  for (std::size_t i = 0; i < digits; ++i) a[i] = static_cast<Digit>(engine_());
  // Forcing the top digit to be non-zero gives exactly `digits` significant digits.
  if (digits > 0 && a[digits - 1] == 0) a[digits - 1] = 1;
  return a;
}

std::vector<uint8_t> NumberSource::Modulus(std::size_t bytes, bool odd) {
  std::vector<uint8_t> modulus = Bytes(bytes);
  // A leading zero byte is replaced, so the modulus has exactly `bytes` bytes.
  if (modulus[0] == 0) modulus[0] = 0x80;
  modulus[bytes - 1] =
      static_cast<uint8_t>(odd ? modulus[bytes - 1] | 1 : modulus[bytes - 1] & 0xFE);
  return modulus;
}

std::vector<uint8_t> NumberSource::BelowModulus(const std::vector<uint8_t> &modulus) {
  std::vector<uint8_t> value = Bytes(modulus.size());
  // Because the top byte is strictly smaller, the value is below the modulus whatever the lower
  // bytes are; for a top byte of 0x80, the value's top byte is 0x00–0x7F.
  value[0] = static_cast<uint8_t>(Below(modulus[0]));  // top byte below the modulus's
  return value;
}

std::vector<uint8_t> NumberSource::Exponent(ExponentKind kind, std::size_t modulusBytes) {
  switch (kind) {
    case ExponentKind::kThree:
      return {0x03};
    case ExponentKind::kF4:
      return {0x01, 0x00, 0x01};
    case ExponentKind::kZero:
      return {0x00};
    case ExponentKind::kLong:
      break;
  }
  auto exponent = Bytes(1 + Below(static_cast<uint32_t>(modulusBytes)));
  // Setting bit 0 of the leading big-endian byte makes it non-zero, so the exponent has exactly
  // the drawn length; its parity depends on the last byte.
  exponent[0] |= 1;
  return exponent;
}

std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char ch : hex) {
    int value;
    if (ch >= '0' && ch <= '9') {
      value = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      value = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      value = ch - 'A' + 10;
    } else {
      continue;  // spaces group the bytes
    }
    // Hex digits pair into bytes, high nibble first, and a trailing unpaired digit is dropped.
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return bytes;
}

std::string ToHex(const uint8_t *bytes, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // Each byte is written as two lowercase hex digits, high nibble first.
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

std::vector<uint8_t> NumberBytes(const Digit *a, std::size_t digits) {
  // BnToBytes fills exactly 4 bytes per digit, with the most significant digit first.
  std::vector<uint8_t> bytes(4 * digits);
  verifier::BnToBytes(bytes.data(), bytes.size(), a, digits);
  return bytes;
}

}  // namespace vexa::test
