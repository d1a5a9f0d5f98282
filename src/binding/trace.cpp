#include "binding/trace.h"

#include <cstdint>

#include "binding/trace_seam.h"

namespace vexa::binding {

namespace {
TraceRecorder *recorder = nullptr;
}  // namespace

TraceRecorder *SetTraceRecorder(TraceRecorder *next) noexcept {
  TraceRecorder *previous = recorder;
  recorder = next;
  return previous;
}

void TraceLine(const char *line) noexcept {
  if (recorder != nullptr) recorder->Line(line);
}

void TraceDump(const void *bytes, std::size_t length) noexcept {
  if (recorder != nullptr) recorder->Dump(static_cast<const uint8_t *>(bytes), length);
}

void TraceFailure(const char *line, CK_RV result) noexcept {
  TraceLine(line);
  const auto value = static_cast<uint32_t>(result);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  TraceDump(bytes, sizeof bytes);
}

}  // namespace vexa::binding
