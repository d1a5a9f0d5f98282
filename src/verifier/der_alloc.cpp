#include "verifier/der_alloc.h"

#include <cstdlib>

#include "binding/seam.h"
#include "verifier/der_alloc_seam.h"

namespace vexa::verifier {

namespace {
binding::Seam<DerAllocator> installed_allocator;
}  // namespace

DerAllocator *SetDerAllocator(DerAllocator *allocator) noexcept {
  return installed_allocator.Install(allocator);
}

void *DerAllocate(std::size_t size) noexcept {
  DerAllocator *allocator = installed_allocator.Current();
  return allocator != nullptr ? allocator->Allocate(size) : std::malloc(size);
}

void DerRelease(void *block) noexcept {
  if (block == nullptr) return;
  DerAllocator *allocator = installed_allocator.Current();
  if (allocator != nullptr) {
    allocator->Release(block);
  } else {
    std::free(block);
  }
}

}  // namespace vexa::verifier
