#include "binding/wipe.h"

#include "binding/seam.h"
#include "binding/wipe_seam.h"

namespace vexa::binding {

namespace {

// Threads of the verifier wipe at the same time; the seam is only ever
// installed by a test between calls.
Seam<WipeObserver> observer;

// Every compiler the project builds with (g++, clang, the mingw-w64 g++ of
// the Windows DLL) takes GNU inline assembly; there is no other branch.
void Overwrite(void *data, std::size_t length) noexcept {
  std::memset(data, 0, length);
  // The barrier tells the compiler that the zeroed memory may be read, so
  // the memset above is not removed as a dead store.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace

WipeObserver *SetWipeObserver(WipeObserver *next) noexcept { return observer.Install(next); }

void SecureWipe(void *data, std::size_t length) noexcept {
  if (data == nullptr || length == 0) return;
  WipeObserver *watching = observer.Current();
  if (watching != nullptr) watching->Wiping(data, length);
  Overwrite(data, length);
  if (watching != nullptr) watching->Wiped(data, length);
}

}  // namespace vexa::binding
