// Natural-number arithmetic on fixed-capacity numbers, for the RSA public
// operation of the verifier.
//
// A BigNum is an array of Digit, least significant digit first, with a
// capacity of kBnDigits. It carries no length: every operation takes digit
// counts and reads and writes only that many digits from the start of the
// array. Leading zero digits are allowed.
//
// Common rules:
// - Single-width digit counts are at most kBnDigits; the dividend of BnDivMod
//   and BnReduce has at most kBnProductDigits digits. Output arrays are large
//   enough for what the operation writes.
// - Nothing here allocates on the heap or keeps state between calls; all
//   temporaries are stack Scratch arrays, zeroed before the call returns. Any
//   number of threads may run the operations at once on distinct data.
// - Partial overlap of an output with an input is never allowed; where an
//   output may be the same array as an input, the function says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verifier/digit.h"

namespace vexa::verifier {

inline constexpr std::size_t kBnDigits = 81;  // 319 bytes need 80
inline constexpr std::size_t kBnProductDigits = 2 * kBnDigits;
inline constexpr std::size_t kBnDividendDigits = 2 * kBnDigits + 1;

// a = the big-endian string `bytes` (last byte least significant), over
// `digits` digits. Bytes beyond the digits are ignored; digits that receive
// no byte are zero.
void BnFromBytes(Digit *a, std::size_t digits, const uint8_t *bytes,
                 std::size_t byteCount) noexcept;

// Writes a (over `digits` digits) as a big-endian string of exactly
// `byteCount` bytes: zero-filled in front, high-order bytes that do not fit
// dropped.
void BnToBytes(uint8_t *bytes, std::size_t byteCount, const Digit *a, std::size_t digits) noexcept;

void BnCopy(Digit *a, const Digit *b, std::size_t digits) noexcept;  // a = b
void BnClear(Digit *a, std::size_t digits) noexcept;                 // a = 0

// a = b − c modulo 2^(32·digits); returns the borrow, 0 or 1.
// a may be the same array as b or c.
Digit BnSub(Digit *a, const Digit *b, const Digit *c, std::size_t digits) noexcept;

// a = a + c × d over `digits` digits; returns the carry digit (the part of
// the result above the top digit). d must not overlap a.
Digit BnAddScaled(Digit *a, Digit c, const Digit *d, std::size_t digits) noexcept;

// a = a − c × d over `digits` digits; returns the borrow digit. d must not
// overlap a.
Digit BnSubScaled(Digit *a, Digit c, const Digit *d, std::size_t digits) noexcept;

// a (2 × digits digits) = b × c. a may be the same array as b or c.
void BnMul(Digit *a, const Digit *b, const Digit *c, std::size_t digits) noexcept;

// a = b × 2^s modulo 2^(32·digits); returns the bits shifted out at the top.
// With s ≥ 32 returns 0 and writes nothing. a may be the same array as b.
Digit BnShiftLeft(Digit *a, const Digit *b, unsigned s, std::size_t digits) noexcept;

// a = floor(b / 2^s); returns the bits shifted out at the bottom, left-aligned
// in a digit. With s ≥ 32 returns 0 and writes nothing. a may be the same
// array as b.
Digit BnShiftRight(Digit *a, const Digit *b, unsigned s, std::size_t digits) noexcept;

// quotient (cDigits digits) = c div d, remainder (dDigits digits) = c mod d.
// A zero divisor writes nothing. quotient and remainder must not overlap each
// other; either may be the same array as c or d.
void BnDivMod(Digit *quotient, Digit *remainder, const Digit *c, std::size_t cDigits,
              const Digit *d, std::size_t dDigits) noexcept;

// a (cDigits digits) = b mod c. A zero divisor writes nothing. a may be the
// same array as b or c.
void BnReduce(Digit *a, const Digit *b, std::size_t bDigits, const Digit *c,
              std::size_t cDigits) noexcept;

// a = b × c mod d, all over `digits` digits. a may be the same array as b, c
// or both.
void BnMulMod(Digit *a, const Digit *b, const Digit *c, const Digit *d,
              std::size_t digits) noexcept;

// a (dDigits digits) = b^c mod d, b read over dDigits digits. A zero exponent
// gives 1. An odd modulus is worked in Montgomery form, any other through
// BnMulMod; the results are the same. a may be the same array as b, c or d.
void BnPowMod(Digit *a, const Digit *b, const Digit *c, std::size_t cDigits, const Digit *d,
              std::size_t dDigits) noexcept;

// 1 if a > b, −1 if a < b, 0 if equal (also over 0 digits).
int BnCompare(const Digit *a, const Digit *b, std::size_t digits) noexcept;

// Index of the highest non-zero digit plus one; 0 for zero.
std::size_t BnSignificantDigits(const Digit *a, std::size_t digits) noexcept;

}  // namespace vexa::verifier
