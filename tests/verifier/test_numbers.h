// Deterministic random numbers and byte strings for the verifier tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "verifier/bignum.h"

namespace vexa::test {

using verifier::Digit;

// A BigNum with room for the largest operand any operation takes.
using Number = std::vector<Digit>;
Number NewNumber();

// Public exponents: 3, 65537, a random odd one of up to the modulus's
// length, or zero.
enum class ExponentKind { kThree, kF4, kLong, kZero };

class NumberSource {
 public:
  explicit NumberSource(uint64_t seed) : engine_(seed) {}

  uint32_t Below(uint32_t bound);  // 0 to bound − 1
  std::vector<uint8_t> Bytes(std::size_t count);
  // `digits` random digits (the top one non-zero) in a fresh Number.
  Number Digits(std::size_t digits);
  // A random number of exactly `bytes` bytes: top byte non-zero, odd or
  // even as asked.
  std::vector<uint8_t> Modulus(std::size_t bytes, bool odd);
  // A random value below `modulus` (same length, big-endian).
  std::vector<uint8_t> BelowModulus(const std::vector<uint8_t> &modulus);
  // An exponent of the kind, big-endian; a long one has 1 to modulusBytes
  // bytes.
  std::vector<uint8_t> Exponent(ExponentKind kind, std::size_t modulusBytes);

 private:
  std::mt19937_64 engine_;
};

std::vector<uint8_t> FromHex(std::string_view hex);
std::string ToHex(const uint8_t *bytes, std::size_t length);
inline std::string ToHex(const std::vector<uint8_t> &bytes) {
  return ToHex(bytes.data(), bytes.size());
}

// The value of `digits` digits as big-endian bytes (4 per digit).
std::vector<uint8_t> NumberBytes(const Digit *a, std::size_t digits);

}  // namespace vexa::test
