/*
 * Captures what the library hands its trace hook as TraceEvent entries, each stamped with the mark
 * function's value. It also formats byte dumps as lowercase hex text.
 */
#include "trace_recorder.h"

namespace vexa::test {

TraceRecorder::TraceRecorder(std::function<std::size_t()> mark) : mark_(std::move(mark)) {
  // The recorder installed before this one is kept and put back by the destructor, so recorders
  // must end in the reverse order of their creation.
  previous_ = binding::SetTraceRecorder(this);
}

TraceRecorder::~TraceRecorder() { binding::SetTraceRecorder(previous_); }

// Without a mark function, every event is stamped 0.
void TraceRecorder::Line(const char *line) { events_.push_back({line, mark_ ? mark_() : 0}); }

void TraceRecorder::Dump(const uint8_t *bytes, std::size_t length) {
  events_.push_back({DumpText(bytes, length), mark_ ? mark_() : 0});
}

std::vector<std::string> TraceRecorder::Texts() const {
  std::vector<std::string> texts;
  for (const TraceEvent &event : events_) texts.push_back(event.text);
  return texts;
}

std::string DumpText(const void *bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "dump:";
  const auto *p = static_cast<const uint8_t *>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    // The high nibble comes first: bytes {0xA0, 0x01} give "dump:a001".
    text += digits[p[i] >> 4];
    text += digits[p[i] & 15];
  }
  return text;
}

std::string ResultDump(uint32_t result) {
  // The least significant byte comes first: 0x12345678 dumps as "dump:78563412".
  const uint8_t bytes[4] = {static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8),
                            static_cast<uint8_t>(result >> 16), static_cast<uint8_t>(result >> 24)};
  return DumpText(bytes, sizeof bytes);
}

}  // namespace vexa::test
