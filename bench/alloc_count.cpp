#include "alloc_count.h"

#include <cstdlib>

// The C library's allocator under its own names (glibc).
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
}

namespace vexa::bench {

namespace {
// Plain thread-locals of the program itself: reaching them allocates nothing.
thread_local bool counting = false;
thread_local HeapUse use;

void Asked(std::size_t size) {
  if (!counting) return;
  ++use.blocks;
  use.bytes += size;
}
}  // namespace

void StartCounting() {
  use = HeapUse{};
  counting = true;
}

HeapUse StopCounting() {
  counting = false;
  return use;
}

}  // namespace vexa::bench

extern "C" {

void *malloc(std::size_t size) noexcept {
  vexa::bench::Asked(size);
  return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
  vexa::bench::Asked(count * size);
  return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size) noexcept {
  vexa::bench::Asked(size);
  return __libc_realloc(block, size);
}

void free(void *block) noexcept {
  if (block != nullptr && vexa::bench::counting) ++vexa::bench::use.releases;
  __libc_free(block);
}

}  // extern "C"
