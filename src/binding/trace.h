// The trace hook. The operations hand it progress lines, caller texts and
// byte dumps; the product discards all of it. Tests observe it through the
// recorder seam in trace_seam.h, which is not exported.
#pragma once

#include <cstddef>

#include "binding/pkcs11.h"

namespace vexa::binding {

void TraceLine(const char *line) noexcept;
void TraceDump(const void *bytes, std::size_t length) noexcept;

// A failed PKCS#11 call: the line naming it, then the 4 bytes of its
// result, least significant first.
void TraceFailure(const char *line, CK_RV result) noexcept;

}  // namespace vexa::binding
