/*
 * Checks the single-digit primitives on worked 32-bit values: the two-digit product, the floor
 * quotient of a two-digit dividend by one digit, and the bit length.
 */
#include "verifier/digit.h"

#include <gtest/gtest.h>

namespace vexa::verifier {
namespace {

// The factors b and c and the high and low digits of their product, e.g. 0xFFFFFFFF squared is
// 0xFFFFFFFE00000001.
struct ProductCase {
  Digit b, c, high, low;
};

TEST(DigitProductTest, GivesBothDigitsOfTheProduct) {
  const ProductCase cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0x00000001},
      {0x00010000, 0x00010000, 0x00000001, 0x00000000},
      {0x0000FFFF, 0xFFFF0000, 0x0000FFFE, 0x00010000},
      {0x12345678, 0, 0, 0},
      {0x89ABCDEF, 1, 0, 0x89ABCDEF},
  };
  for (const auto &test : cases) {
    // Non-zero filler, so a digit left unwritten shows up even where zero is expected.
    Digit a[2] = {0xDEADBEEF, 0xDEADBEEF};
    DigitProduct(a, test.b, test.c);
    EXPECT_EQ(a[1], test.high) << std::hex << test.b << " x " << test.c;
    EXPECT_EQ(a[0], test.low) << std::hex << test.b << " x " << test.c;
  }
}

// The dividend as high:low digits; in every row the high digit is below the divisor, so the
// quotient fits one digit.
struct QuotientCase {
  Digit high, low, divisor, quotient;
};

TEST(DigitQuotientTest, GivesTheFloorQuotientOfATwoDigitDividend) {
  const QuotientCase cases[] = {
      // Divisors whose high half is 0xFFFF.
      {0xFFFF0000, 0x00000000, 0xFFFF0001, 0xFFFFFFFE},
      {0xFFFF0000, 0xFFFFFFFF, 0xFFFF0001, 0xFFFFFFFF},
      // The largest quotient, and divisors just at and above the top bit.
      {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF},
      {0x80000000, 0x00000000, 0x80000001, 0xFFFFFFFE},
      {0x00000000, 0x00000005, 0x80000000, 0x00000000},
      {0x12345678, 0x9ABCDEF0, 0x87654321, 0x226B9022},
  };
  for (const auto &test : cases) {
    // Digit 0 is the low digit, the order DigitProduct writes.
    const Digit b[2] = {test.low, test.high};
    Digit q = 0;
    DigitQuotient(&q, b, test.divisor);
    EXPECT_EQ(q, test.quotient) << std::hex << test.high << ":" << test.low << " / "
                                << test.divisor;
  }
}

TEST(DigitBitLengthTest, CountsUpToTheHighestSetBit) {
  EXPECT_EQ(DigitBitLength(0), 0u);
  EXPECT_EQ(DigitBitLength(1), 1u);
  EXPECT_EQ(DigitBitLength(0x0000FFFF), 16u);
  // The step from 16 to 17 bits checks the boundary between the halves of a digit.
  EXPECT_EQ(DigitBitLength(0x00010000), 17u);
  EXPECT_EQ(DigitBitLength(0x80000000), 32u);
  EXPECT_EQ(DigitBitLength(0xFFFFFFFF), 32u);
}

}  // namespace
}  // namespace vexa::verifier
