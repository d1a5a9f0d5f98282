// The one heap allocator of the DER encoder and decoder. Blocks come from
// the C heap unless a test has installed an allocator through
// der_alloc_seam.h.
#pragma once

#include <cstddef>

namespace vexa::verifier {

// A block of `size` bytes (size > 0), or null when none is available.
void *DerAllocate(std::size_t size) noexcept;
// Releases a block of DerAllocate; null does nothing.
void DerRelease(void *block) noexcept;

}  // namespace vexa::verifier
