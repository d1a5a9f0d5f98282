/*
 * One process-wide PIN buffer; Store zero-fills it before copying, so Length finds the end at the
 * first zero byte or at 16.
 */
#include "binding/pin_cache.h"

#include <cstring>

#include "binding/wipe.h"

namespace vexa::binding {

namespace {
PinCache pins;
}  // namespace

PinCache &Pins() noexcept { return pins; }

void PinCache::Store(const uint8_t *pin, uint32_t length) noexcept {
  Wipe();
  // Example: a 20-byte PIN keeps its first 15 bytes, and byte 15 stays zero.
  if (length > kLongestPin) length = kLongestPin;  // never past the 16 bytes
  if (length > 0) std::memcpy(bytes_, pin, length);
}

CK_ULONG PinCache::Length() const noexcept {
  CK_ULONG length = 0;
  while (length < kSize && bytes_[length] != 0) ++length;
  return length;
}

void PinCache::Wipe() noexcept { SecureWipe(bytes_, sizeof bytes_); }

}  // namespace vexa::binding
