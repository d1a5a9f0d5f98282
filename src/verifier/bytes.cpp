#include "verifier/bytes.h"

#include <cstring>

#include "binding/wipe.h"

namespace vexa::verifier {

namespace {
// Called through a volatile pointer, so the compiler cannot see which
// function runs and must keep the call and its stores.
void *(*volatile fill_bytes)(void *, int, std::size_t) = std::memset;
}  // namespace

void WipeBytes(void *address, uint8_t value, std::size_t count) noexcept {
  if (count == 0) return;
  if (value == 0) {
    binding::SecureWipe(address, count);
  } else {
    fill_bytes(address, value, count);
  }
}

void ClearBytes(void *address, std::size_t count) noexcept { fill_bytes(address, 0, count); }

void CopyBytes(void *destination, const void *source, std::size_t count) noexcept {
  if (count == 0) return;
  std::memcpy(destination, source, count);
}

}  // namespace vexa::verifier
