// Every temporary of the arithmetic holds data during the call and nothing
// but zeros when the call returns. A probe installed through the test seam
// sees each temporary right after its wipe.
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "test_numbers.h"
#include "verifier/bignum.h"
#include "verifier/bytes.h"
#include "verifier/scratch.h"
#include "verifier/scratch_seam.h"

namespace vexa::verifier {
namespace {

using test::NewNumber;
using test::Number;
using test::NumberSource;

// Collects every wipe at one site during a case: the last length seen, whether any use held data,
// and whether any wipe left non-zero bytes.
struct ScratchUse {
  std::size_t bytes = 0;
  bool heldData = false;  // non-zero before its wipe, in at least one use
  bool leftData = false;  // non-zero after its wipe, in any use
};

std::string SiteNumber(ScratchSite site) {
  return "scratch site " + std::to_string(static_cast<int>(site));
}

class RecordingProbe final : public ScratchProbe {
 public:
  // Installs itself and keeps the previous probe, which the destructor puts back, so each case
  // records only its own wipes.
  RecordingProbe() { previous_ = SetScratchProbe(this); }
  ~RecordingProbe() override { SetScratchProbe(previous_); }

  // Called once per wipe; the seam passes the buffer after the wipe and says whether it held data
  // before.
  void Wiped(ScratchSite site, const void *bytes, std::size_t length, bool heldData) override {
    ScratchUse &use = uses_[site];
    use.bytes = length;
    use.heldData = use.heldData || heldData;
    use.leftData = use.leftData || !AllBytesZero(bytes, length);
  }
  const std::map<ScratchSite, ScratchUse> &Uses() const { return uses_; }

 private:
  ScratchProbe *previous_ = nullptr;
  std::map<ScratchSite, ScratchUse> uses_;
};

struct WipeCase {
  const char *operation;
  std::function<void()> run;
  // The expected map also lists the temporaries of nested calls, for example BnMulMod's own
  // product plus those of BnMul, BnReduce and BnDivMod.
  std::map<ScratchSite, std::size_t> expected;  // temporaries that must hold data, with sizes
};

TEST(ScratchWipeTest, TemporariesAreZeroAfterEachOperation) {
  NumberSource source(20);
  Number b = source.Digits(64);
  Number c = source.Digits(64);
  Number oddD = source.Digits(64);
  oddD[0] |= 1;
  // The even modulus differs from the odd one only in bit 0, so the two BnPowMod cases use the
  // same operands.
  Number evenD = oddD;
  evenD[0] &= ~1u;
  // A 128-digit dividend gives the division and reduction cases a double-width input.
  Number product = source.Digits(128);
  Number e = NewNumber();
  e[0] = 65537;
  Number out = NewNumber();
  Number out2 = NewNumber();

  // These are the byte sizes of the full-capacity temporaries that the expected wipes should
  // report.
  const std::size_t kDigitBytes = sizeof(Digit);
  const std::size_t kProduct = kBnProductDigits * kDigitBytes;
  const std::size_t kDividend = kBnDividendDigits * kDigitBytes;
  const std::size_t kSingle = kBnDigits * kDigitBytes;
  const WipeCase cases[] = {
      {"BnMul",
       [&] { BnMul(out.data(), b.data(), c.data(), 64); },
       {{ScratchSite::kBnMulProduct, kProduct}}},
      {"BnDivMod",
       [&] { BnDivMod(out.data(), out2.data(), product.data(), 128, oddD.data(), 64); },
       {{ScratchSite::kBnDivModDividend, kDividend}, {ScratchSite::kBnDivModDivisor, kSingle}}},
      {"BnReduce",
       [&] { BnReduce(out.data(), product.data(), 128, oddD.data(), 64); },
       {{ScratchSite::kBnReduceQuotient, kProduct},
        {ScratchSite::kBnDivModDividend, kDividend},
        {ScratchSite::kBnDivModDivisor, kSingle}}},
      {"BnMulMod",
       [&] { BnMulMod(out.data(), b.data(), c.data(), oddD.data(), 64); },
       {{ScratchSite::kBnMulModProduct, kProduct},
        {ScratchSite::kBnMulProduct, kProduct},
        {ScratchSite::kBnReduceQuotient, kProduct},
        {ScratchSite::kBnDivModDividend, kDividend},
        {ScratchSite::kBnDivModDivisor, kSingle}}},
      {"BnPowMod (even modulus)",
       [&] { BnPowMod(out.data(), b.data(), e.data(), 1, evenD.data(), 64); },
       {{ScratchSite::kBnPowModPowers, 3 * kSingle},
        {ScratchSite::kBnPowModResult, kSingle},
        {ScratchSite::kBnMulModProduct, kProduct},
        {ScratchSite::kBnMulProduct, kProduct},
        {ScratchSite::kBnReduceQuotient, kProduct},
        {ScratchSite::kBnDivModDividend, kDividend},
        {ScratchSite::kBnDivModDivisor, kSingle}}},
      {"BnPowMod (odd modulus)",
       [&] { BnPowMod(out.data(), b.data(), e.data(), 1, oddD.data(), 64); },
       {{ScratchSite::kMontgomeryPowers, 0},
        {ScratchSite::kMontgomeryResult, 0},
        {ScratchSite::kMontgomeryQuotient, 0},
        {ScratchSite::kMontgomeryBase, kSingle},
        {ScratchSite::kMontgomeryShifted, kProduct},
        {ScratchSite::kMontgomeryModulus, 0},
        {ScratchSite::kBnReduceQuotient, kProduct},
        {ScratchSite::kBnDivModDividend, kDividend},
        {ScratchSite::kBnDivModDivisor, kSingle}}},
  };
  for (const WipeCase &test : cases) {
    SCOPED_TRACE(test.operation);
    // A fresh probe for each case keeps one case's uses out of the next.
    RecordingProbe probe;
    test.run();
    // Every recorded site, expected or not, must be all zeros after its wipe.
    for (const auto &[site, use] : probe.Uses()) {
      EXPECT_FALSE(use.leftData) << SiteNumber(site) << " holds data after the call";
    }
    for (const auto &[site, bytes] : test.expected) {
      const auto found = probe.Uses().find(site);
      ASSERT_NE(found, probe.Uses().end()) << SiteNumber(site) << " was not used";
      EXPECT_TRUE(found->second.heldData) << SiteNumber(site) << " never held data";
      // Size 0: a limb array whose size depends on the limb width.
      if (bytes != 0) {
        EXPECT_EQ(found->second.bytes, bytes) << SiteNumber(site);
      }
    }
    // Since every expected site was found, equal counts mean that no other site was wiped.
    EXPECT_EQ(probe.Uses().size(), test.expected.size()) << "unexpected temporaries";
  }
}

// WipeBytes takes a pointer, a fill value and a count, so bytes 0–1 become 0xAB, 3–35 become zero,
// and byte 38 stays 0x11 under the zero count.
TEST(WipeBytesTest, FillsWithTheValueAndIgnoresACountOfZero) {
  uint8_t buffer[40];
  for (auto &byte : buffer) byte = 0x11;
  WipeBytes(buffer + 3, 0, 33);
  WipeBytes(buffer, 0xAB, 2);
  WipeBytes(buffer + 38, 0xCD, 0);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[1], 0xAB);
  EXPECT_EQ(buffer[2], 0x11);
  for (int i = 3; i < 36; ++i) EXPECT_EQ(buffer[i], 0) << i;
  for (int i = 36; i < 40; ++i) EXPECT_EQ(buffer[i], 0x11) << i;
}

}  // namespace
}  // namespace vexa::verifier
