// VEXA_ReadData under the container label "file_CSP" against the test
// module: it always hands out 956 bytes, the stored value and zeros after a
// shorter one. The caller's buffer holds an earlier, longer read and a
// non-zero pattern beyond it, and the stack that the library's working
// buffer will occupy is painted with the same pattern first, so that a byte
// the library fails to clear shows as 0xA5 instead of passing as a zero.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "timeline.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPaint = 0xA5;
constexpr std::size_t kRecordSize = 956;
// Room after the record in the caller's buffer, which must stay untouched.
constexpr std::size_t kBeyond = 244;

// Fills the stack below the caller's frame with kPaint, as earlier calls
// can leave it; the next call made from the same frame finds its locals
// there before it writes them.
[[gnu::noinline]] void PaintStack() {
  volatile uint8_t area[128 * 1024];
  for (volatile uint8_t &byte : area) byte = kPaint;
}

// `count` bytes, none of them zero or kPaint.
Bytes Value(std::size_t count, uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(1 + (seed + i * 7) % 160);
  return bytes;
}

int32_t Write(const Bytes &value) {
  return VEXA_WriteData(nullptr, "file_CSP", value.data(), static_cast<uint32_t>(value.size()));
}

struct Stored {
  const char *name;
  std::size_t length;
};

void PrintTo(const Stored &stored, std::ostream *out) { *out << stored.name; }

class ContainerZeroFill : public TokenTest, public ::testing::WithParamInterface<Stored> {};

TEST_P(ContainerZeroFill, ZerosFollowTheStoredValueAndNothingBeyond956IsWritten) {
  // An earlier read of a whole record leaves its bytes in the caller's buffer.
  Bytes buffer(kRecordSize + kBeyond, kPaint);
  const Bytes earlier = Value(kRecordSize, 3);
  ASSERT_EQ(Write(earlier), 0);
  uint32_t length = 0;
  ASSERT_EQ(VEXA_ReadData(nullptr, "file_CSP", buffer.data(), &length), 0);
  ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + kRecordSize), earlier);

  const Bytes stored = Value(GetParam().length, 11);
  ASSERT_EQ(Write(stored), 0);
  length = 0;
  PaintStack();
  ASSERT_EQ(VEXA_ReadData(nullptr, "file_CSP", buffer.data(), &length), 0);

  EXPECT_EQ(length, kRecordSize);
  const std::size_t kept = std::min(stored.size(), kRecordSize);
  EXPECT_THAT(Bytes(buffer.begin(), buffer.begin() + kept),
              ElementsAreArray(stored.begin(), stored.begin() + kept));
  EXPECT_THAT(Bytes(buffer.begin() + kept, buffer.begin() + kRecordSize), Each(0x00))
      << "after " << kept << " stored bytes";
  EXPECT_THAT(Bytes(buffer.begin() + kRecordSize, buffer.end()), Each(kPaint));
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(Lengths, ContainerZeroFill,
                         ::testing::Values(Stored{"empty", 0}, Stored{"one_byte", 1},
                                           Stored{"hundred_bytes", 100}, Stored{"one_short", 955},
                                           Stored{"exact", 956}, Stored{"longer", 1500}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vexa::test
