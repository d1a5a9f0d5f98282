// Test seam of the secret wipe: an installed observer hears of every
// SecureWipe call twice, just before the bytes are overwritten and just
// after, with the address and length of the range. Nothing in the product
// installs one; while none is installed a wipe costs one extra load.
#pragma once

#include <cstddef>

namespace vexa::binding {

class WipeObserver {
 public:
  virtual ~WipeObserver() = default;
  // The range still holds what it held.
  virtual void Wiping(const void *data, std::size_t length) = 0;
  // The range has been overwritten.
  virtual void Wiped(const void *data, std::size_t length) = 0;
};

// Installs `observer` (null removes it) and returns the previous one.
WipeObserver *SetWipeObserver(WipeObserver *observer) noexcept;

}  // namespace vexa::binding
