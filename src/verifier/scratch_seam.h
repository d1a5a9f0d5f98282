// Test seam of the arithmetic's temporaries: an installed probe hears of every
// Scratch right after it was wiped, with its site, its bytes, and whether it
// held anything non-zero before the wipe. Nothing in the product installs one.
#pragma once

#include <cstddef>

#include "verifier/scratch.h"

namespace vexa::verifier {

class ScratchProbe {
 public:
  virtual ~ScratchProbe() = default;
  virtual void Wiped(ScratchSite site, const void *bytes, std::size_t length, bool heldData) = 0;
};

// Installs `probe` (null removes it) and returns the previous one.
ScratchProbe *SetScratchProbe(ScratchProbe *probe) noexcept;

}  // namespace vexa::verifier
