// Byte strings of the stand-in modules. Every buffer that held attribute
// values, PINs or key material is wiped when it is freed, reallocation
// included, so secrets never linger in released heap memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "binding/wipe.h"

namespace vexa::modules {

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U> &) noexcept {}

  T *allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
  void deallocate(T *data, std::size_t count) noexcept {
    binding::SecureWipe(data, count * sizeof(T));
    std::allocator<T>{}.deallocate(data, count);
  }

  template <class U>
  bool operator==(const WipingAllocator<U> &) const noexcept {
    return true;
  }
};

using Bytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline Bytes ToBytes(const void *data, std::size_t length) {
  const auto *begin = static_cast<const std::uint8_t *>(data);
  return length == 0 ? Bytes() : Bytes(begin, begin + length);
}

}  // namespace vexa::modules
