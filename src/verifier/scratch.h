// Fixed-size temporaries of the arithmetic. A Scratch lives in the frame of
// one call, starts zeroed, and is overwritten with zeros when it goes out of
// scope, on every return path. Nothing here touches the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verifier/bytes.h"

namespace vexa::verifier {

// Which temporary a Scratch is: one value per declaration. It is a template
// argument, so a Scratch stores nothing for it; only an installed probe
// (tests) ever receives it.
enum class ScratchSite : uint8_t {
  kBnMulProduct,
  kBnMulModProduct,
  kBnReduceQuotient,
  kBnDivModDividend,
  kBnDivModDivisor,
  kBnPowModPowers,
  kBnPowModResult,
  kMontgomeryShifted,
  kMontgomeryModulus,
  kMontgomeryBase,
  kMontgomeryPowers,
  kMontgomeryResult,
  kMontgomeryQuotient,
  kRsaBlockInput,
  kRsaBlockResult,
  kRsaRawBlock,
};

class ScratchProbe;
ScratchProbe *CurrentScratchProbe() noexcept;
// Tells an installed probe (tests only) about a temporary just wiped.
void ReportScratchWiped(ScratchProbe *probe, ScratchSite site, const void *bytes,
                        std::size_t length, bool heldData) noexcept;
bool AllBytesZero(const void *bytes, std::size_t length) noexcept;

template <typename T, std::size_t N, ScratchSite Site>
class Scratch {
 public:
  Scratch() noexcept { ClearBytes(data_, sizeof data_); }
  ~Scratch() {
    ScratchProbe *probe = CurrentScratchProbe();
    const bool heldData = probe != nullptr && !AllBytesZero(data_, sizeof data_);
    WipeBytes(data_, 0, sizeof data_);
    if (probe != nullptr) ReportScratchWiped(probe, Site, data_, sizeof data_, heldData);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  T *get() noexcept { return data_; }
  operator T *() noexcept { return data_; }
  static constexpr std::size_t size() noexcept { return N; }

 private:
  T data_[N];
};

}  // namespace vexa::verifier
