#include "binding/wipe.h"

#include <cstring>

namespace vexa::binding {

void SecureWipe(void *data, std::size_t length) noexcept {
  if (data == nullptr || length == 0) return;
  std::memset(data, 0, length);
  // The barrier tells the compiler that the zeroed memory may be read, so
  // the memset above is not removed as a dead store.
#if defined(__GNUC__) || defined(__clang__)
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  volatile unsigned char *bytes = static_cast<volatile unsigned char *>(data);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
#endif
}

}  // namespace vexa::binding
