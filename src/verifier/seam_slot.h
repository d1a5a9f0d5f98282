// The pointer behind a test seam: null in the product, set only by tests.
// Reading it costs one relaxed load, so the hot paths may consult it.
#pragma once

#include <atomic>

namespace vexa::verifier {

template <typename T>
class SeamSlot {
 public:
  // Installs `next` (null clears the slot) and returns the previous pointer.
  T *Install(T *next) noexcept { return slot_.exchange(next); }
  T *Current() const noexcept { return slot_.load(std::memory_order_relaxed); }

 private:
  std::atomic<T *> slot_{nullptr};
};

}  // namespace vexa::verifier
