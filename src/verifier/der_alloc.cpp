/*
 * Sends every DER allocation and release to the allocator installed in the seam, or to malloc and
 * free when none is installed. Each call reads the current allocator anew, so a block goes to
 * whatever is installed at release time.
 */
#include "verifier/der_alloc.h"

#include <cstdlib>

#include "binding/seam.h"
#include "verifier/der_alloc_seam.h"

namespace vexa::verifier {

namespace {
binding::Seam<DerAllocator> installedAllocator;
}  // namespace

DerAllocator *SetDerAllocator(DerAllocator *allocator) noexcept {
  return installedAllocator.Install(allocator);
}

void *DerAllocate(std::size_t size) noexcept {
  DerAllocator *allocator = installedAllocator.Current();
  return allocator != nullptr ? allocator->Allocate(size) : std::malloc(size);
}

void DerRelease(void *block) noexcept {
  // Null returns before any allocator is consulted, so an installed allocator never receives it.
  if (block == nullptr) return;
  DerAllocator *allocator = installedAllocator.Current();
  if (allocator != nullptr) {
    allocator->Release(block);
  } else {
    std::free(block);
  }
}

}  // namespace vexa::verifier
