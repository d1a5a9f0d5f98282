/*
 * Holds the one installed scratch probe and passes wipe reports to it. Each Scratch destructor
 * reads CurrentScratchProbe, runs AllBytesZero only when a probe is present, wipes, and then
 * reports; with no probe none of these helpers is reached.
 */
#include "verifier/scratch.h"

#include <cstdint>

#include "binding/seam.h"
#include "verifier/scratch_seam.h"

namespace vexa::verifier {

namespace {
binding::Seam<ScratchProbe> installedProbe;
}  // namespace

ScratchProbe *SetScratchProbe(ScratchProbe *probe) noexcept {
  return installedProbe.Install(probe);
}

ScratchProbe *CurrentScratchProbe() noexcept { return installedProbe.Current(); }

void ReportScratchWiped(ScratchProbe *probe, ScratchSite site, const void *bytes,
                        std::size_t length, bool heldData) noexcept {
  probe->Wiped(site, bytes, length, heldData);
}

bool AllBytesZero(const void *bytes, std::size_t length) noexcept {
  const auto *p = static_cast<const uint8_t *>(bytes);
  uint8_t any = 0;
  // Every byte is ORed in with no early exit, so a length of 0 gives true.
  for (std::size_t i = 0; i < length; ++i) any |= p[i];
  return any == 0;
}

}  // namespace vexa::verifier
