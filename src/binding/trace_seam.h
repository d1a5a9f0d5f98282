// Test seam of the trace hook: a recorder installed here receives every
// line and dump. Nothing in the product installs one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::binding {

class TraceRecorder {
 public:
  virtual ~TraceRecorder() = default;
  virtual void Line(const char *line) = 0;
  virtual void Dump(const uint8_t *bytes, std::size_t length) = 0;
};

// Installs `recorder` (null removes it) and returns the previous one.
TraceRecorder *SetTraceRecorder(TraceRecorder *recorder) noexcept;

}  // namespace vexa::binding
