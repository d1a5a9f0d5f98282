// Counting the heap blocks a thread asks for. This program's malloc, calloc,
// realloc and free wrap the C library's allocator, so every part of the
// process (the library, the soft token, OpenSSL, the C++ runtime) is seen.
#pragma once

#include <cstddef>

namespace vexa::bench {

struct HeapUse {
  std::size_t blocks = 0;    // blocks asked for (malloc, calloc, realloc)
  std::size_t bytes = 0;     // their sizes, summed
  std::size_t releases = 0;  // blocks given back
};

// Counts on the calling thread from here until StopCounting.
void StartCounting();
HeapUse StopCounting();

}  // namespace vexa::bench
