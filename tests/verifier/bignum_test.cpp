// The BigNum operations below exponentiation: conversions, subtraction,
// scaled addition and subtraction, multiplication, shifts, division.
#include "verifier/bignum.h"

#include <gtest/gtest.h>

#include "test_numbers.h"

namespace vexa::verifier {
namespace {

using test::FromHex;
using test::NewNumber;
using test::Number;
using test::NumberSource;

// Tests the BigNum digit routines on hand-worked values and against each other with seeded random
// operands. The routines covered are byte conversion, subtraction, scaled add and subtract,
// multiplication, shifts, comparison, division and modular reduction. Result buffers start filled
// with kPoison, so a test can see that no digit past the stated width was written. Several tests
// pass a routine its output over one of its inputs.
constexpr Digit kPoison = 0xA5A5A5A5;

// Each result buffer holds kBnDividendDigits digits, all kPoison.
Number Poisoned() { return Number(kBnDividendDigits, kPoison); }

// Digits are listed least significant first and copied over the start of a new number.
Number FromDigits(std::initializer_list<Digit> digits) {
  Number a = NewNumber();
  std::copy(digits.begin(), digits.end(), a.begin());
  return a;
}

TEST(BnBytesTest, FromBytesFillsDigitsFromTheLastByte) {
  const auto bytes = FromHex("01 02 03 04 05");
  Number a = Poisoned();
  // Bytes are read big-endian and digits are stored least significant first. The last four bytes
  // 02 03 04 05 give a[0] = 0x02030405, and the leftover 01 gives a[1].
  BnFromBytes(a.data(), 2, bytes.data(), bytes.size());
  EXPECT_EQ(a[0], 0x02030405u);
  EXPECT_EQ(a[1], 0x00000001u);
  EXPECT_EQ(a[2], kPoison) << "wrote past the digit count";

  BnFromBytes(a.data(), 1, bytes.data(), bytes.size());
  EXPECT_EQ(a[0], 0x02030405u) << "leading byte beyond the digits must be ignored";

  // An empty byte string zeroes all three digits instead of leaving them as they were.
  BnFromBytes(a.data(), 3, bytes.data(), 0);
  EXPECT_EQ(a[0], 0u);
  EXPECT_EQ(a[1], 0u);
  EXPECT_EQ(a[2], 0u);
}

TEST(BnBytesTest, ToBytesRightAlignsAndDropsWhatDoesNotFit) {
  const Number small = FromDigits({0x0102});
  std::vector<uint8_t> out(4, 0xEE);
  // The one-digit value 0x0102, written into four bytes, is padded with zeros on the left.
  BnToBytes(out.data(), 4, small.data(), 1);
  EXPECT_EQ(out, FromHex("00 00 01 02"));

  const Number wide = FromDigits({0x01020304});
  out.assign(2, 0xEE);
  // Only the low two bytes of 0x01020304 fit; the high bytes 01 02 are dropped.
  BnToBytes(out.data(), 2, wide.data(), 1);
  EXPECT_EQ(out, FromHex("03 04"));

  const Number two = FromDigits({0x05060708, 0x01020304});
  out.assign(11, 0xEE);
  // Two digits fill eight bytes, so three zero bytes lead the eleven.
  BnToBytes(out.data(), out.size(), two.data(), 2);
  EXPECT_EQ(out, FromHex("00 00 00 01 02 03 04 05 06 07 08"));
}

TEST(BnBytesTest, BytesRoundTripThroughDigits) {
  NumberSource source(1);
  // Lengths that are not a multiple of four leave a partly filled top digit. Converting all
  // kBnDigits digits back into exactly length bytes must drop only the digits above the input.
  for (std::size_t length : {1u, 3u, 4u, 5u, 127u, 128u, 319u}) {
    const auto bytes = source.Bytes(length);
    Number a = NewNumber();
    BnFromBytes(a.data(), kBnDigits, bytes.data(), bytes.size());
    std::vector<uint8_t> back(length);
    BnToBytes(back.data(), back.size(), a.data(), kBnDigits);
    EXPECT_EQ(back, bytes) << length;
  }
}

struct SubCase {
  std::vector<Digit> b, c, difference;
  Digit borrow;
};

TEST(BnSubTest, SubtractsWithBorrowAcrossDigits) {
  // {0,0} minus {1,0} wraps to all ones in both digits with borrow 1. {0xFFFFFFFF,0} minus
  // {0xFFFFFFFF,1} leaves 0 in the low digit and 0 − 1 in the high one, again borrowing 1.
  const SubCase cases[] = {
      {{5, 0}, {3, 0}, {2, 0}, 0},
      {{0, 1}, {1, 0}, {0xFFFFFFFF, 0}, 0},
      {{0, 0}, {1, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, 1},
      {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 1}, {0, 0xFFFFFFFF}, 1},
      {{7, 7}, {7, 7}, {0, 0}, 0},
  };
  for (const auto &test : cases) {
    Number a = NewNumber();
    EXPECT_EQ(BnSub(a.data(), test.b.data(), test.c.data(), 2), test.borrow);
    // Only the two digits that the subtraction covers are compared.
    EXPECT_EQ(Number(a.begin(), a.begin() + 2), test.difference);
    // In place, over the first operand.
    Number b(test.b);
    // Passing one buffer as both result and first operand must give the same difference and
    // borrow.
    EXPECT_EQ(BnSub(b.data(), b.data(), test.c.data(), 2), test.borrow);
    EXPECT_EQ(b, test.difference);
  }
}

using ScaledOperation = Digit (*)(Digit *, Digit, const Digit *, std::size_t);

struct ScaledCase {
  const char *operation;
  ScaledOperation run;
  std::vector<Digit> a, result;
  Digit carry;
};

TEST(BnScaledTest, ReturnsTheWholeCarryOrBorrowDigit) {
  const Number d = FromDigits({0xFFFFFFFF, 0xFFFFFFFF});
  // Both cases use the largest scale and operand, so the returned digit is a full 0xFFFFFFFF and
  // not just one bit. (2^64−1) + (2^32−1)(2^64−1) = 2^96 − 2^32, which leaves {0, 0xFFFFFFFF} and
  // carries 0xFFFFFFFF. Subtracting the same product from zero leaves {0xFFFFFFFF, 0} and borrows
  // 0xFFFFFFFF.
  const ScaledCase cases[] = {
      {"BnAddScaled", &BnAddScaled, {0xFFFFFFFF, 0xFFFFFFFF}, {0, 0xFFFFFFFF}, 0xFFFFFFFF},
      {"BnSubScaled", &BnSubScaled, {0, 0}, {0xFFFFFFFF, 0}, 0xFFFFFFFF},
  };
  for (const ScaledCase &test : cases) {
    std::vector<Digit> a = test.a;
    EXPECT_EQ(test.run(a.data(), 0xFFFFFFFF, d.data(), 2), test.carry) << test.operation;
    EXPECT_EQ(a, test.result) << test.operation;
  }
}

TEST(BnScaledTest, ZeroScaleLeavesTheNumber) {
  Number a = FromDigits({1, 2, 3});
  const Number d = FromDigits({4, 5, 6});
  // A zero scale adds and subtracts nothing and returns no carry or borrow.
  EXPECT_EQ(BnAddScaled(a.data(), 0, d.data(), 3), 0u);
  EXPECT_EQ(BnSubScaled(a.data(), 0, d.data(), 3), 0u);
  EXPECT_EQ(a, FromDigits({1, 2, 3}));
}

TEST(BnScaledTest, SubScaledUndoesAddScaled) {
  NumberSource source(2);
  for (int round = 0; round < 50; ++round) {
    const std::size_t digits = 1 + source.Below(kBnDigits);
    const Number original = source.Digits(digits);
    const Number d = source.Digits(digits);
    const Digit c = static_cast<Digit>(source.Below(0xFFFFFFFF)) + 1;
    Number a(original);
    const Digit carry = BnAddScaled(a.data(), c, d.data(), digits);
    // a + c·d equals the new a plus carry·2^(32·digits). So subtracting c·d restores the original
    // and borrows exactly the carry.
    EXPECT_EQ(BnSubScaled(a.data(), c, d.data(), digits), carry);
    EXPECT_EQ(a, original);
  }
}

TEST(BnMulTest, MultipliesIntoTwiceTheDigits) {
  const Number b = FromDigits({0xFFFFFFFF, 0xFFFFFFFF});
  Number a = Poisoned();
  // (2^64 − 1)^2 = 2^128 − 2^65 + 1, whose four digits are 1, 0, 0xFFFFFFFE and 0xFFFFFFFF. The
  // fifth digit keeps kPoison, so exactly 2n digits are written.
  BnMul(a.data(), b.data(), b.data(), 2);
  EXPECT_EQ(Number(a.begin(), a.begin() + 5),
            (Number{0x00000001, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFF, kPoison}));

  // Leading zero digits in the operands still give 2n digits, the top zero.
  const Number c = FromDigits({3, 0, 0});
  a = Poisoned();
  BnMul(a.data(), c.data(), c.data(), 3);
  // 3·3 over three digits puts 9 and five zeros in digits 0 to 5, and digit 6 keeps kPoison.
  EXPECT_EQ(Number(a.begin(), a.begin() + 7), (Number{9, 0, 0, 0, 0, 0, kPoison}));
}

TEST(BnMulTest, ProductDividedByAFactorGivesTheOther) {
  NumberSource source(3);
  for (int round = 0; round < 40; ++round) {
    const std::size_t digits = 1 + source.Below(kBnDigits);
    // Each factor gets between one and digits random digits, while BnMul is told the full width
    // digits.
    const Number b = source.Digits(1 + source.Below(static_cast<uint32_t>(digits)));
    const Number c = source.Digits(1 + source.Below(static_cast<uint32_t>(digits)));
    Number product = NewNumber();
    BnMul(product.data(), b.data(), c.data(), digits);
    Number quotient = NewNumber();
    Number remainder = Poisoned();
    // Dividing the 2n-digit product by c must give b back, compared over all 2n digits, with a
    // remainder that has no significant digit.
    BnDivMod(quotient.data(), remainder.data(), product.data(), 2 * digits, c.data(), digits);
    EXPECT_EQ(BnCompare(quotient.data(), b.data(), 2 * digits), 0) << "round " << round;
    EXPECT_EQ(BnSignificantDigits(remainder.data(), digits), 0u) << "round " << round;
  }
}

TEST(BnMulTest, OutputMayBeAnInput) {
  NumberSource source(4);
  Number b = source.Digits(20);
  const Number c = source.Digits(20);
  Number expected = NewNumber();
  BnMul(expected.data(), b.data(), c.data(), 20);
  // With the output over the first input, the result must match the product written into a
  // separate buffer.
  BnMul(b.data(), b.data(), c.data(), 20);
  EXPECT_EQ(b, expected);
}

TEST(BnShiftTest, ShiftsCarryBitsOut) {
  const Number b = FromDigits({0x80000001, 0xF0000000});
  Number a = NewNumber();
  // Left by 4, 0x80000001 becomes 0x10 and its top bit moves into the high digit as 8. 0xF0000000
  // becomes 0 | 8, and the F pushed out of the top is returned.
  EXPECT_EQ(BnShiftLeft(a.data(), b.data(), 4, 2), 0xFu);
  EXPECT_EQ(a, FromDigits({0x00000010, 0x00000008}));
  // Right by 4 returns the shifted-out bits at the top of a digit: the low 1 of 0x80000001 comes
  // back as 0x10000000.
  EXPECT_EQ(BnShiftRight(a.data(), b.data(), 4, 2), 0x10000000u);
  EXPECT_EQ(a, FromDigits({0x08000000, 0x0F000000}));
}

TEST(BnShiftTest, ShiftByZeroCopiesAndByThirtyTwoWritesNothing) {
  const Number b = FromDigits({0x80000001, 0xF0000000});
  Number a = Poisoned();
  EXPECT_EQ(BnShiftLeft(a.data(), b.data(), 0, 2), 0u);
  EXPECT_EQ(Number(a.begin(), a.begin() + 2), Number(b.begin(), b.begin() + 2));
  a = Poisoned();
  EXPECT_EQ(BnShiftRight(a.data(), b.data(), 0, 2), 0u);
  EXPECT_EQ(Number(a.begin(), a.begin() + 2), Number(b.begin(), b.begin() + 2));
  a = Poisoned();
  // Shifts of 32 or more write nothing and return 0, so the whole buffer stays poisoned.
  EXPECT_EQ(BnShiftLeft(a.data(), b.data(), 32, 2), 0u);
  EXPECT_EQ(BnShiftRight(a.data(), b.data(), 33, 2), 0u);
  EXPECT_EQ(a, Poisoned());
}

TEST(BnShiftTest, InPlaceShiftsMatchCopyingOnes) {
  NumberSource source(5);
  const Number b = source.Digits(30);
  for (unsigned s : {1u, 13u, 31u}) {
    Number left = NewNumber();
    Number right = NewNumber();
    const Digit outLeft = BnShiftLeft(left.data(), b.data(), s, 30);
    const Digit outRight = BnShiftRight(right.data(), b.data(), s, 30);
    Number inPlace(b);
    // In-place shifts overlap source and destination, yet their digits and returned bits must
    // match the copying shifts.
    EXPECT_EQ(BnShiftLeft(inPlace.data(), inPlace.data(), s, 30), outLeft);
    EXPECT_EQ(inPlace, left);
    inPlace = b;
    EXPECT_EQ(BnShiftRight(inPlace.data(), inPlace.data(), s, 30), outRight);
    EXPECT_EQ(inPlace, right);
  }
}

TEST(BnCompareTest, TopDifferingDigitDecides) {
  const Number a = FromDigits({5, 1});
  const Number b = FromDigits({9, 0});
  // The top digits 1 and 0 decide, even though the low digits point the other way. At a width of
  // one digit, 5 is compared with 9 instead, and a width of zero compares equal.
  EXPECT_EQ(BnCompare(a.data(), b.data(), 2), 1);
  EXPECT_EQ(BnCompare(b.data(), a.data(), 2), -1);
  EXPECT_EQ(BnCompare(a.data(), b.data(), 1), -1);
  EXPECT_EQ(BnCompare(a.data(), a.data(), 2), 0);
  EXPECT_EQ(BnCompare(a.data(), b.data(), 0), 0);
}

TEST(BnSignificantDigitsTest, CountsUpToTheHighestNonZeroDigit) {
  const Number a = FromDigits({0, 7, 0, 0});
  EXPECT_EQ(BnSignificantDigits(a.data(), 4), 2u);
  // Only the first n digits are looked at: the 7 at index 1 lies outside a one-digit view.
  EXPECT_EQ(BnSignificantDigits(a.data(), 1), 0u);
  EXPECT_EQ(BnSignificantDigits(a.data(), 0), 0u);
}

// c = q·d + r with r < d; q·d formed row by row with BnAddScaled, which has
// no width limit.
void ExpectDivision(const Number &c, std::size_t cDigits, const Number &d, std::size_t dDigits,
                    const Number &q, const Number &r) {
  ASSERT_LT(BnCompare(r.data(), d.data(), dDigits), 0);
  // One digit above cDigits + dDigits is spare, so the sum of q·d and r has room and the final
  // carry can be checked.
  std::vector<Digit> rebuilt(cDigits + dDigits + 1, 0);
  for (std::size_t i = 0; i < cDigits; ++i) {
    // Row i adds q[i]·d starting at digit i, and its carry goes into digit i + dDigits. No earlier
    // row has written that digit, so plain assignment is enough.
    rebuilt[i + dDigits] = BnAddScaled(rebuilt.data() + i, q[i], d.data(), dDigits);
  }
  std::vector<Digit> rWide(rebuilt.size(), 0);
  BnCopy(rWide.data(), r.data(), dDigits);
  // Adding r with scale 1 over the full width must not carry out past the spare digit.
  EXPECT_EQ(BnAddScaled(rebuilt.data(), 1, rWide.data(), rebuilt.size()), 0u);
  std::vector<Digit> cWide(rebuilt.size(), 0);
  BnCopy(cWide.data(), c.data(), cDigits);
  EXPECT_EQ(rebuilt, cWide);
}

TEST(BnDivModTest, QuotientAndRemainderRebuildTheDividend) {
  NumberSource source(6);
  for (int round = 0; round < 60; ++round) {
    const std::size_t cDigits = 1 + source.Below(kBnProductDigits);
    const std::size_t dDigits = 1 + source.Below(kBnDigits);
    const Number c = source.Digits(cDigits);
    Number d = source.Digits(dDigits);
    if (round % 4 == 0) d[dDigits - 1] |= 0x80000000;  // no normalising shift
    if (round % 4 == 1) d[dDigits - 1] = 0xFFFFFFFF;   // top + 1 would wrap
    Number q = Poisoned();
    Number r = Poisoned();
    BnDivMod(q.data(), r.data(), c.data(), cDigits, d.data(), dDigits);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << cDigits << "/" << dDigits);
    // The quotient takes exactly cDigits digits and the remainder dDigits, so the next digit of
    // each keeps kPoison.
    EXPECT_EQ(q[cDigits], kPoison);
    EXPECT_EQ(r[dDigits], kPoison);
    ExpectDivision(c, cDigits, d, dDigits, q, r);
  }
}

TEST(BnDivModTest, QuotientDigitEstimatedOneTooLargeIsCorrected) {
  // Operands (least significant digit first) on which the estimate from the
  // divisor's top two digits overshoots, so the divisor is added back.
  const std::pair<Number, Number> cases[] = {
      {FromDigits({0xFFFFFFFE, 2, 2, 0, 0x80000001}), FromDigits({1, 0, 1})},
      {FromDigits({0xFFFFFFFF, 0x80000000, 1, 0, 0xFFFFFFFF}),
       FromDigits({0x7FFFFFFF, 0, 0xFFFFFFFF})},
      {FromDigits({0x7FFFFFFF, 0xFFFFFFFF, 0, 0, 0x80000001}),
       FromDigits({0xFFFFFFFE, 0x80000001, 0x80000001})},
      {FromDigits({0x80000001, 0x80000001, 0, 0x80000000, 0xFFFFFFFE}),
       FromDigits({0xFFFFFFFF, 0x7FFFFFFF, 0x80000000})},
  };
  for (const auto &[c, d] : cases) {
    Number q = NewNumber();
    Number r = NewNumber();
    BnDivMod(q.data(), r.data(), c.data(), 5, d.data(), 3);
    ExpectDivision(c, 5, d, 3, q, r);
  }
}

TEST(BnDivModTest, RareCorrectionOfTheWideQuotientStepIsExact) {
  // Operands (least significant digit first) that reach the seldom-taken
  // correction of the 64-bit quotient step, found by a long stress run.
  const Number c = FromDigits({0x0E03E2C3, 0xFFFFFFFE, 0x7FFFFFFF, 0, 0xFFFFFFFF, 1, 1, 2});
  const Number d = FromDigits({0xFFFFFFFF, 0xFFFFFFFE, 1, 2, 2});
  Number q = NewNumber();
  Number r = NewNumber();
  BnDivMod(q.data(), r.data(), c.data(), 8, d.data(), 5);
  ExpectDivision(c, 8, d, 5, q, r);
}

TEST(BnDivModTest, LongerDivisorGivesZeroQuotientAndTheDividendAsRemainder) {
  const Number c = FromDigits({0x12345678, 0x9ABCDEF0});
  const Number d = FromDigits({1, 2, 3});
  Number q = Poisoned();
  Number r = Poisoned();
  // With more divisor digits than dividend digits, the quotient is zero over its two digits. The
  // remainder is c widened to three digits, and the digit after each stays poisoned.
  BnDivMod(q.data(), r.data(), c.data(), 2, d.data(), 3);
  EXPECT_EQ(Number(q.begin(), q.begin() + 3), (Number{0, 0, kPoison}));
  EXPECT_EQ(Number(r.begin(), r.begin() + 4), (Number{0x12345678, 0x9ABCDEF0, 0, kPoison}));
}

TEST(BnDivModTest, DivisorWithLeadingZeroDigitsCountsItsSignificantDigits) {
  const Number c = FromDigits({100, 0, 0});
  const Number d = FromDigits({7, 0, 0});
  Number q = NewNumber();
  Number r = Poisoned();
  // Only one of d's three digits is significant, and 100 = 14·7 + 2 still comes out, with three
  // digits written to each of q and r.
  BnDivMod(q.data(), r.data(), c.data(), 3, d.data(), 3);
  EXPECT_EQ(Number(q.begin(), q.begin() + 3), (Number{14, 0, 0}));
  EXPECT_EQ(Number(r.begin(), r.begin() + 4), (Number{2, 0, 0, kPoison}));
}

TEST(BnDivModTest, ZeroDivisorWritesNothing) {
  const Number c = FromDigits({5, 6});
  const Number zero = NewNumber();
  Number q = Poisoned();
  Number r = Poisoned();
  BnDivMod(q.data(), r.data(), c.data(), 2, zero.data(), 2);
  // BnReduce, which writes only a remainder, also leaves r untouched when the divisor is zero.
  BnReduce(r.data(), c.data(), 2, zero.data(), 2);
  EXPECT_EQ(q, Poisoned());
  EXPECT_EQ(r, Poisoned());
}

TEST(BnDivModTest, OutputsMayBeTheInputs) {
  NumberSource source(7);
  const Number c = source.Digits(40);
  const Number d = source.Digits(17);
  Number q = NewNumber();
  Number r = NewNumber();
  BnDivMod(q.data(), r.data(), c.data(), 40, d.data(), 17);

  Number quotientOverC(c);
  Number remainderOverD(d);
  // The quotient is written over the dividend and the remainder over the divisor, and both must
  // equal the results from separate buffers.
  BnDivMod(quotientOverC.data(), remainderOverD.data(), quotientOverC.data(), 40,
           remainderOverD.data(), 17);
  EXPECT_EQ(BnCompare(quotientOverC.data(), q.data(), 40), 0);
  EXPECT_EQ(BnCompare(remainderOverD.data(), r.data(), 17), 0);

  Number reduced(c);
  // BnReduce in place over its own input gives the same remainder as BnDivMod.
  BnReduce(reduced.data(), reduced.data(), 40, d.data(), 17);
  EXPECT_EQ(BnCompare(reduced.data(), r.data(), 17), 0);
}

TEST(BnMulModTest, OutputMayBeEitherOrBothInputs) {
  NumberSource source(8);
  Number b = source.Digits(32);
  const Number c = source.Digits(32);
  const Number d = source.Digits(32);
  Number expected = NewNumber();
  BnMulMod(expected.data(), b.data(), c.data(), d.data(), 32);
  Number product = NewNumber();
  BnMul(product.data(), b.data(), c.data(), 32);
  Number reduced = NewNumber();
  // The 32-digit operands give a 64-digit product, and reducing it by d gives the reference value
  // for BnMulMod.
  BnReduce(reduced.data(), product.data(), 64, d.data(), 32);
  EXPECT_EQ(BnCompare(expected.data(), reduced.data(), 32), 0);

  // The output goes first over the first input, then over both inputs for a square modulo d.
  BnMulMod(b.data(), b.data(), c.data(), d.data(), 32);
  EXPECT_EQ(BnCompare(b.data(), expected.data(), 32), 0);
  Number both(b);
  BnMulMod(both.data(), both.data(), both.data(), d.data(), 32);
  BnMulMod(expected.data(), b.data(), b.data(), d.data(), 32);
  EXPECT_EQ(BnCompare(both.data(), expected.data(), 32), 0);
}

}  // namespace
}  // namespace vexa::verifier
