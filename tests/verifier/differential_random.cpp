/*
 * Random big-endian operands for the differential cases: lengths skewed toward short, bytes drawn
 * one 32-bit digit per generator call and laid from the low end, plus in-place steps by one and a
 * comparison that ignores leading zero bytes.
 */
#include "differential_random.h"

#include <algorithm>
#include <cstring>

namespace vexa::test::differential {

void Fill(Random &random, Bytes *out, std::size_t length, Shape shape, bool topNonZero) {
  static constexpr uint32_t kEdgeDigits[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  out->length = length;
  for (std::size_t i = 0; i < length;) {
    // Only the low 32 bits of each word are used, one digit for each four bytes.
    const uint64_t word = shape == Shape::kEdge ? kEdgeDigits[random.Below(6)] : random.Next();
    // Digits are aligned to the end of the number, as the arithmetic reads
    // them.
    for (unsigned byte = 0; byte < 4 && i < length; ++byte, ++i) {
      out->data[length - 1 - i] = static_cast<uint8_t>(word >> (8 * byte));
    }
  }
  if (topNonZero && length > 0 && out->data[0] == 0) out->data[0] = 1;
}

std::size_t Length(Random &random, std::size_t most) {
  // Bands of 65, 25 and 10 in 100 give 1 to 16, 17 to 64 and 65 to 319 bytes (65 + Below(255)).
  const uint32_t band = random.Below(100);
  std::size_t length;
  if (band < 65) {
    length = 1 + random.Below(16);
  } else if (band < 90) {
    length = 17 + random.Below(48);
  } else {
    length = 65 + random.Below(static_cast<uint32_t>(kMaxBytes - 64));
  }
  return std::min(length, most);
}

void Increment(Bytes *x) {
  for (std::size_t i = x->length; i-- > 0;) {
    // The carry stops at the first byte that does not wrap; if every byte was 0xFF, all become
    // zero and a 1 is prepended, e.g. {FF FF} to {01 00 00}.
    if (++x->data[i] != 0) return;
  }
  std::memmove(x->data + 1, x->data, x->length);
  x->data[0] = 1;
  ++x->length;
}

void Decrement(Bytes *x) {
  for (std::size_t i = x->length; i-- > 0;) {
    if (x->data[i]-- != 0) return;
  }
}

int Compare(const Bytes &a, const Bytes &b) {
  const std::size_t length = std::max(a.length, b.length);
  for (std::size_t i = 0; i < length; ++i) {
    // Missing high bytes read as zero, so {00 05} and {05} compare equal.
    const uint8_t x = i + a.length >= length ? a.data[i + a.length - length] : 0;
    const uint8_t y = i + b.length >= length ? b.data[i + b.length - length] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace vexa::test::differential
