// The one mechanism behind every test seam of the library (trace, wipe,
// scratch, DER allocation; docs/ARCHITECTURE.md lists them): a pointer that
// is null in the product and set only by tests. Reading it costs one relaxed
// load, so hot paths (the verifier's wipes, its threads) may consult it; the
// exchange makes installing safe while other threads read.
#pragma once

#include <atomic>

namespace vexa::binding {

template <typename T>
class Seam {
 public:
  // Installs `next` (null clears the seam) and returns the previous pointer.
  T *Install(T *next) noexcept { return slot_.exchange(next); }
  T *Current() const noexcept { return slot_.load(std::memory_order_relaxed); }

 private:
  std::atomic<T *> slot_{nullptr};
};

}  // namespace vexa::binding
