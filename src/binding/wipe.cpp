#include "binding/wipe.h"

#include <atomic>
#include <cstring>

#include "binding/wipe_seam.h"

namespace vexa::binding {

namespace {

// Threads of the verifier wipe at the same time; the slot is only ever
// written by a test between calls.
std::atomic<WipeObserver *> observer{nullptr};

void Overwrite(void *data, std::size_t length) noexcept {
  std::memset(data, 0, length);
  // The barrier tells the compiler that the zeroed memory may be read, so
  // the memset above is not removed as a dead store.
#if defined(__GNUC__) || defined(__clang__)
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  volatile unsigned char *bytes = static_cast<volatile unsigned char *>(data);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
#endif
}

}  // namespace

WipeObserver *SetWipeObserver(WipeObserver *next) noexcept { return observer.exchange(next); }

void SecureWipe(void *data, std::size_t length) noexcept {
  if (data == nullptr || length == 0) return;
  WipeObserver *watching = observer.load(std::memory_order_relaxed);
  if (watching != nullptr) watching->Wiping(data, length);
  Overwrite(data, length);
  if (watching != nullptr) watching->Wiped(data, length);
}

}  // namespace vexa::binding
