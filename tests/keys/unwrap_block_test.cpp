// The PKCS#1 unwrapping routines on a table of blocks. Every block lies in a
// heap buffer of exactly its size and every payload goes to a buffer of
// exactly the capacity, so that AddressSanitizer catches a byte read or
// written too far.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blocks.h"
#include "keys/unwrap_block.h"

namespace vexa::keys {
namespace {

using test::Block;
using test::Bytes;
using test::NonZero;

using Unwrap = int32_t (*)(uint8_t *, int32_t, const uint8_t *, int32_t, int32_t);

constexpr uint8_t kUnwritten = 0xA5;

Bytes Repeat(std::size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Payload(std::size_t count) {
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  return bytes;
}

// Runs one routine on `block` copied into an exact heap buffer. Returns the
// result; `written` receives the output buffer after the call.
int32_t UnwrapCopy(Unwrap unwrap, const Bytes &block, int32_t capacity, int32_t check,
                   Bytes &written) {
  auto input = std::make_unique<uint8_t[]>(block.size());
  if (!block.empty()) std::memcpy(input.get(), block.data(), block.size());
  const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  auto output = std::make_unique<uint8_t[]>(room + 1);  // never empty; one byte past is checked
  std::memset(output.get(), kUnwritten, room + 1);
  const int32_t result =
      unwrap(output.get(), capacity, input.get(), static_cast<int32_t>(block.size()), check);
  written.assign(output.get(), output.get() + room + 1);
  return result;
}

struct Case {
  const char *name;
  Unwrap unwrap;
  Bytes block;
  int32_t capacity;     // -1: as long as the block
  int32_t checkOffset;  // the check value is n + 1 + checkOffset
  int32_t expected;     // payload length, or -1
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Bytes kPayload20 = Payload(20);

std::vector<Case> Cases() {
  const Bytes type01 = Block(0x00, 0x01, Repeat(105, 0xFF), kPayload20);  // 128 bytes
  const Bytes type02 = Block(0x00, 0x02, NonZero(105), kPayload20);       // 128 bytes
  Bytes type01Stray = type01;
  type01Stray[50] = 0xFE;  // a padding byte that is neither FF nor the separator
  Bytes type02NoSeparator = Bytes{0x00, 0x02};
  const Bytes tail = NonZero(126);
  type02NoSeparator.insert(type02NoSeparator.end(), tail.begin(), tail.end());
  return {
      {"type01_block", UnwrapBlockType01, type01, -1, 0, 20},
      {"type02_block", UnwrapBlockType02, type02, -1, 0, 20},
      {"type01_routine_refuses_type02", UnwrapBlockType01, type02, -1, 0, -1},
      {"type02_routine_refuses_type01", UnwrapBlockType02, type01, -1, 0, -1},
      {"type01_with_leading_byte_set", UnwrapBlockType01,
       Block(0x7F, 0x01, Repeat(105, 0xFF), kPayload20), -1, 0, 20},
      {"type02_with_leading_byte_set", UnwrapBlockType02,
       Block(0xFF, 0x02, NonZero(105), kPayload20), -1, 0, 20},
      {"type01_eight_padding_bytes", UnwrapBlockType01,
       Block(0x00, 0x01, Repeat(8, 0xFF), kPayload20), -1, 0, 20},
      {"type01_seven_padding_bytes", UnwrapBlockType01,
       Block(0x00, 0x01, Repeat(7, 0xFF), Payload(21)), -1, 0, -1},
      {"type02_eight_padding_bytes", UnwrapBlockType02, Block(0x00, 0x02, NonZero(8), kPayload20),
       -1, 0, 20},
      {"type02_seven_padding_bytes", UnwrapBlockType02, Block(0x00, 0x02, NonZero(7), Payload(21)),
       -1, 0, -1},
      {"type01_stray_padding_byte", UnwrapBlockType01, type01Stray, -1, 0, -1},
      {"type01_no_separator", UnwrapBlockType01, Bytes(128, 0xFF), -1, 0, -1},
      {"type01_no_separator_after_type", UnwrapBlockType01,
       [] {
         Bytes b(128, 0xFF);
         b[0] = 0;
         b[1] = 1;
         return b;
       }(),
       -1, 0, -1},
      {"type02_no_separator", UnwrapBlockType02, type02NoSeparator, -1, 0, -1},
      {"type01_empty_payload", UnwrapBlockType01, Block(0x00, 0x01, Repeat(125, 0xFF), {}), -1, 0,
       0},
      {"type02_empty_payload", UnwrapBlockType02, Block(0x00, 0x02, NonZero(125), {}), -1, 0, 0},
      {"type01_shortest_block", UnwrapBlockType01, Block(0x00, 0x01, Repeat(8, 0xFF), {}), -1, 0,
       0},
      {"type02_shortest_block", UnwrapBlockType02, Block(0x00, 0x02, NonZero(8), {}), -1, 0, 0},
      {"type01_payload_at_capacity", UnwrapBlockType01, type01, 20, 0, 20},
      {"type01_payload_over_capacity", UnwrapBlockType01, type01, 19, 0, -1},
      {"type02_payload_at_capacity", UnwrapBlockType02, type02, 20, 0, 20},
      {"type02_payload_over_capacity", UnwrapBlockType02, type02, 19, 0, -1},
      {"type02_negative_capacity", UnwrapBlockType02, type02, -5, 0, -1},
      {"type01_check_value_n", UnwrapBlockType01, type01, -1, -1, -1},
      {"type01_check_value_n_plus_2", UnwrapBlockType01, type01, -1, 1, -1},
      {"type02_check_value_n", UnwrapBlockType02, type02, -1, -1, -1},
      {"type02_check_value_zero", UnwrapBlockType02, type02, -1, -129, -1},
      {"type01_ten_bytes", UnwrapBlockType01,
       Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, -1, 0, -1},
      {"type02_ten_bytes", UnwrapBlockType02, Bytes{0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 0x00}, -1, 0,
       -1},
      {"type01_one_byte", UnwrapBlockType01, Bytes{0x01}, -1, 0, -1},
      {"type02_empty_block", UnwrapBlockType02, Bytes{}, -1, 0, -1},
  };
}

class UnwrapTable : public ::testing::TestWithParam<Case> {};

TEST_P(UnwrapTable, ReturnsThePayloadOrRefusesWithoutWriting) {
  const Case &c = GetParam();
  const auto n = static_cast<int32_t>(c.block.size());
  const int32_t capacity = c.capacity == -1 ? n : c.capacity;
  Bytes written;

  const int32_t result = UnwrapCopy(c.unwrap, c.block, capacity, n + 1 + c.checkOffset, written);

  ASSERT_EQ(result, c.expected);
  const std::size_t room = written.size() - 1;
  if (result < 0) {
    EXPECT_EQ(written, Bytes(room + 1, kUnwritten)) << "a refusal writes nothing";
    return;
  }
  // The payload is the block's last `result` bytes; nothing after it is written.
  const Bytes payload(c.block.end() - result, c.block.end());
  EXPECT_EQ(Bytes(written.begin(), written.begin() + result), payload);
  EXPECT_EQ(Bytes(written.begin() + result, written.end()), Bytes(room + 1 - result, kUnwritten));
}

INSTANTIATE_TEST_SUITE_P(Blocks, UnwrapTable, ::testing::ValuesIn(Cases()),
                         [](const auto &row) { return std::string(row.param.name); });

// Every prefix of a valid block, each in a buffer of exactly its length: the
// routine reads no byte past it, refuses prefixes that end before the
// separator or are shorter than 11 bytes, and takes the rest as a shorter
// payload.
TEST(UnwrapPrefixes, NeverReadPastTheBlock) {
  struct Kind {
    Unwrap unwrap;
    Bytes block;
  };
  const Kind kinds[] = {
      {UnwrapBlockType01, Block(0x00, 0x01, Repeat(9, 0xFF), kPayload20)},
      {UnwrapBlockType02, Block(0x00, 0x02, NonZero(9), kPayload20)},
  };
  for (const Kind &kind : kinds) {
    const std::size_t separator = 11;  // two header bytes and nine padding bytes
    for (std::size_t length = 0; length <= kind.block.size(); ++length) {
      const Bytes prefix(kind.block.begin(), kind.block.begin() + length);
      const auto n = static_cast<int32_t>(length);
      Bytes written;
      const int32_t result = UnwrapCopy(kind.unwrap, prefix, n, n + 1, written);
      const int32_t expected =
          length <= separator ? -1 : static_cast<int32_t>(length - separator - 1);
      EXPECT_EQ(result, expected) << "prefix of " << length << " bytes";
    }
  }
}

}  // namespace
}  // namespace vexa::keys
