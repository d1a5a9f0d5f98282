// Overwriting memory that held secrets with zeros in a way the optimiser
// cannot drop, and the one working buffer type the operations hand secrets
// through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa::binding {

void SecureWipe(void *data, std::size_t length) noexcept;

// A fixed buffer of N bytes that may hold a caller's secret on its way to or
// from the module. Only the first `room` bytes (all N unless told), the part
// a call uses, are zeroed when it is made and wiped when it goes, so that a
// large buffer used for a short value does not cost a clear and a wipe of
// all of it. First(count) hands out `count` bytes with those after the room
// zeroed: a short value is followed by zeros, never by an earlier call's bytes.
template <std::size_t N>
class WorkingBuffer {
 public:
  static constexpr std::size_t kSize = N;

  // `room` is at most N.
  explicit WorkingBuffer(std::size_t room = N) noexcept : room_(room) {
    std::memset(bytes_, 0, room_);
  }
  ~WorkingBuffer() { SecureWipe(bytes_, room_); }
  WorkingBuffer(const WorkingBuffer &) = delete;
  WorkingBuffer &operator=(const WorkingBuffer &) = delete;

  uint8_t *Bytes() noexcept { return bytes_; }
  // The first `count` bytes (at most N), those after the room zeroed.
  const uint8_t *First(std::size_t count) noexcept {
    if (count > room_) std::memset(bytes_ + room_, 0, count - room_);
    return bytes_;
  }

 private:
  uint8_t bytes_[N];
  std::size_t room_;
};

}  // namespace vexa::binding
