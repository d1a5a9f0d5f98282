// The random source and operand shapes of the differential program. Every
// case draws from its own generator, seeded from the run's seed and the
// case's number, so that one case can be run again alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::test::differential {

// SplitMix64: a full 64-bit state, cheap enough to seed once a case.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  static Random ForCase(uint64_t seed, uint64_t index) {
    return Random(Random(seed ^ (index * 0xD1B54A32D192ED03u)).Next());
  }

  uint64_t Next() {
    uint64_t z = state_ += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

inline constexpr std::size_t kMaxBytes = 319;          // an operand
inline constexpr std::size_t kMaxDividendBytes = 638;  // a dividend

// A big-endian number of `length` bytes (leading zero bytes allowed).
struct Bytes {
  uint8_t data[kMaxDividendBytes + 1];
  std::size_t length = 0;
};

// Shapes of random numbers.
enum class Shape {
  kUniform,  // every byte random
  kEdge,     // each 32-bit digit one of 0, 1, 0x7FFFFFFF, 0x80000000,
             // 0xFFFFFFFE, 0xFFFFFFFF: the corrections of the long division
};

// `length` bytes of the shape; with topNonZero the first byte is not zero.
void Fill(Random &random, Bytes *out, std::size_t length, Shape shape, bool topNonZero);
// An operand length from 1 to `most` bytes: most cases short, some long.
std::size_t Length(Random &random, std::size_t most);
// x + 1 or x − 1 (x not zero), in place; an increment may add a byte.
void Increment(Bytes *x);
void Decrement(Bytes *x);
// −1, 0 or 1 as a < b, a = b, a > b, by value.
int Compare(const Bytes &a, const Bytes &b);

}  // namespace vexa::test::differential
