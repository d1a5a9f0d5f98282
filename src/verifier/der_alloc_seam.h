// Test seam of the DER heap: an installed allocator serves every allocation
// and release of the encoder and decoder, so that a test can refuse any one
// of them and count what is still held. Nothing in the product installs one.
#pragma once

#include <cstddef>

namespace vexa::verifier {

class DerAllocator {
 public:
  virtual ~DerAllocator() = default;
  virtual void *Allocate(std::size_t size) = 0;
  virtual void Release(void *block) = 0;
};

// Installs `allocator` (null restores the C heap) and returns the previous
// one. Install it only while no DER block is held.
DerAllocator *SetDerAllocator(DerAllocator *allocator) noexcept;

}  // namespace vexa::verifier
