// The trace hook. The operations hand it progress lines, caller texts and
// byte dumps; the product discards all of it. Tests observe it through the
// recorder seam in trace_seam.h, which is not exported.
#pragma once

#include <cstddef>

#include "binding/pkcs11.h"

namespace vexa::binding {

void TraceLine(const char *line) noexcept;
void TraceDump(const void *bytes, std::size_t length) noexcept;

// The line of a failed call: six spaces, "------>" and the call's name
// (`call`, e.g. "C_Login"), then the 4 bytes of its result, least
// significant first. The form without a result traces the line alone.
void TraceFailedCall(const char *call, CK_RV result) noexcept;
void TraceFailedCall(const char *call) noexcept;

// A failure line in a shape of its own (`line` whole), then the dump of the
// result as above. Only the operations whose lines differ use it.
void TraceFailure(const char *line, CK_RV result) noexcept;

}  // namespace vexa::binding
