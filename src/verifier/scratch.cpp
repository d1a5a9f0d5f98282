#include "verifier/scratch.h"

#include <cstdint>

#include "binding/seam.h"
#include "verifier/scratch_seam.h"

namespace vexa::verifier {

namespace {
binding::Seam<ScratchProbe> installed_probe;
}  // namespace

ScratchProbe *SetScratchProbe(ScratchProbe *probe) noexcept {
  return installed_probe.Install(probe);
}

ScratchProbe *CurrentScratchProbe() noexcept { return installed_probe.Current(); }

void ReportScratchWiped(ScratchProbe *probe, const char *name, const void *bytes,
                        std::size_t length, bool heldData) noexcept {
  probe->Wiped(name, bytes, length, heldData);
}

bool AllBytesZero(const void *bytes, std::size_t length) noexcept {
  const auto *p = static_cast<const uint8_t *>(bytes);
  uint8_t any = 0;
  for (std::size_t i = 0; i < length; ++i) any |= p[i];
  return any == 0;
}

}  // namespace vexa::verifier
