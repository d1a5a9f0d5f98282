// UnwrapBlockType01 and UnwrapBlockType02 on any block, capacity and check
// value, against a model written from the padding rules. The block lies in
// a buffer of exactly its size and the payload goes to one of exactly the
// capacity, so that a sanitizer catches a byte read or written too far;
// nothing is written on -1 and nothing past the payload on success.
//
// Input: a selector byte (bit 0: type 02; bit 1: a check value other than
// n + 1), a capacity byte, a check offset byte, then the block.
#include <algorithm>
#include <memory>

#include "fuzz_input.h"
#include "keys/unwrap_block.h"

namespace {

int32_t Model(uint8_t type, int32_t capacity, const uint8_t *block, int32_t n, int32_t check) {
  if (check != n + 1 || n < 11 || block[1] != type) return -1;
  int32_t at = 2;
  while (at < n && block[at] != 0x00) {
    if (type == 0x01 && block[at] != 0xFF) return -1;
    ++at;
  }
  if (at == n || at - 2 < 8) return -1;  // no separator, or short padding
  const int32_t payload = n - at - 1;
  return payload > capacity ? -1 : payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  using namespace vexa::fuzz;
  FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  const auto capacityDelta = static_cast<int8_t>(input.Byte());
  const auto checkOffset = static_cast<int8_t>(input.Byte());
  const Bytes bytes = input.Take(4096);
  const auto n = static_cast<int32_t>(bytes.size());

  auto block = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.get());
  // Around the payload length that a well-formed block would have.
  const int32_t capacity = std::max<int32_t>(n - 11 + capacityDelta, -1);
  const int32_t check = (selector & 2) != 0 ? n + 1 + checkOffset : n + 1;
  const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  constexpr uint8_t kUnwritten = 0xA5;
  auto output = std::make_unique<uint8_t[]>(room);
  std::fill_n(output.get(), room, kUnwritten);

  const uint8_t type = (selector & 1) != 0 ? 0x02 : 0x01;
  const auto unwrap = type == 0x02 ? vexa::keys::UnwrapBlockType02 : vexa::keys::UnwrapBlockType01;
  const int32_t result = unwrap(output.get(), capacity, block.get(), n, check);

  FUZZ_CHECK(result == Model(type, capacity, block.get(), n, check));
  const auto written = static_cast<std::size_t>(std::max(result, 0));
  if (result >= 0) {
    FUZZ_CHECK(std::equal(output.get(), output.get() + written, block.get() + (n - result)));
  }
  FUZZ_CHECK(std::all_of(output.get() + written, output.get() + room,
                         [](uint8_t b) { return b == kUnwritten; }));
  return 0;
}
