// Records what the library hands its trace hook, for as long as it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "binding/trace_seam.h"

namespace vexa::test {

struct TraceEvent {
  std::string text;      // the line, or for a dump "dump:" and lowercase hex
  std::size_t mark = 0;  // what the mark function returned when it arrived
};

class TraceRecorder final : public binding::TraceRecorder {
 public:
  // `mark` is asked at each event, for example for the module journal's
  // size, so that trace lines can be placed between module calls.
  explicit TraceRecorder(std::function<std::size_t()> mark = {});
  ~TraceRecorder() override;

  void Line(const char *line) override;
  void Dump(const uint8_t *bytes, std::size_t length) override;

  const std::vector<TraceEvent> &Events() const { return events_; }
  std::vector<std::string> Texts() const;

 private:
  std::function<std::size_t()> mark_;
  std::vector<TraceEvent> events_;
  binding::TraceRecorder *previous_ = nullptr;
};

// "dump:" followed by the bytes in lowercase hex, as recorded for a dump.
std::string DumpText(const void *bytes, std::size_t length);
// The dump of a failed call's 4-byte result.
std::string ResultDump(uint32_t result);

}  // namespace vexa::test
