/*
 * Routes every trace through one recorder seam, and each function returns without work while no
 * recorder is installed. TraceFailedCall builds its line in a 64-byte stack buffer. The variants
 * that take a result follow that line with a four-byte dump of the result.
 */
#include "binding/trace.h"

#include <cstdint>
#include <cstring>

#include "binding/seam.h"
#include "binding/trace_seam.h"

namespace vexa::binding {

namespace {

Seam<TraceRecorder> recorder;

constexpr char kFailedCallIndent[] = "      ------>";
// Room for the indent and the longest PKCS#11 function name.
constexpr std::size_t kFailedCallLineSize = 64;

void TraceResult(CK_RV result) noexcept {
  // The result is truncated to 32 bits and dumped least significant byte first. For example, 0x101
  // dumps as 01 01 00 00.
  const auto value = static_cast<uint32_t>(result);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  TraceDump(bytes, sizeof bytes);
}

}  // namespace

TraceRecorder *SetTraceRecorder(TraceRecorder *next) noexcept { return recorder.Install(next); }

void TraceLine(const char *line) noexcept {
  if (TraceRecorder *watching = recorder.Current()) watching->Line(line);
}

void TraceDump(const void *bytes, std::size_t length) noexcept {
  if (TraceRecorder *watching = recorder.Current()) {
    watching->Dump(static_cast<const uint8_t *>(bytes), length);
  }
}

void TraceFailedCall(const char *call) noexcept {
  // Checking first skips copying the name when nobody is recording.
  if (recorder.Current() == nullptr) return;  // nothing to compose the line for
  char line[kFailedCallLineSize];
  // The indent is 13 characters: the array's size less its terminator.
  constexpr std::size_t indent = sizeof kFailedCallIndent - 1;
  std::memcpy(line, kFailedCallIndent, indent);
  // The name is capped at 64 − 13 − 1 = 50 characters so the terminator fits. A longer name is cut
  // there.
  std::size_t name = 0;
  while (name < sizeof line - indent - 1 && call[name] != '\0') ++name;
  std::memcpy(line + indent, call, name);
  line[indent + name] = '\0';
  TraceLine(line);
}

void TraceFailedCall(const char *call, CK_RV result) noexcept {
  TraceFailedCall(call);
  TraceResult(result);
}

void TraceFailure(const char *line, CK_RV result) noexcept {
  TraceLine(line);
  TraceResult(result);
}

}  // namespace vexa::binding
