// What every fuzz target shares: a reader that takes fields from the front
// of an input, and the check that stops the run when a property fails.
// Under libFuzzer the abort is a finding with its input saved; in the
// replay build it fails the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace vexa::fuzz {

using Bytes = std::vector<uint8_t>;

// Fields read from the front of an input; past its end every read gives
// zeros, so that any input is a valid one.
class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }
  // Up to `count` bytes (fewer when the input ends first).
  Bytes Take(std::size_t count) {
    const std::size_t n = count < size_ - used_ ? count : size_ - used_;
    Bytes bytes(data_ + used_, data_ + used_ + n);
    used_ += n;
    return bytes;
  }
  Bytes Rest() { return Take(size_ - used_); }

 private:
  const uint8_t *data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// `bytes` without its leading zero bytes.
inline Bytes Significant(const uint8_t *bytes, std::size_t length) {
  std::size_t zeros = 0;
  while (zeros < length && bytes[zeros] == 0) ++zeros;
  return Bytes(bytes + zeros, bytes + length);
}

}  // namespace vexa::fuzz
