// Big-endian numbers and length-prefixed byte strings, written to and read
// from a byte string: the soft token's store file and the records in it.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/bytes.h"

namespace vexa::modules::soft {

class Writer {
 public:
  explicit Writer(Bytes &out) : out_(out) {}
  void Number(std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
      out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  void Raw(const void *data, std::size_t length) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out_.insert(out_.end(), bytes, bytes + length);
  }
  // A u32 length and the bytes.
  void Sized(const Bytes &value) {
    Number(value.size(), 4);
    Raw(value.data(), value.size());
  }

 private:
  Bytes &out_;
};

// Walks [position, end) and never reads past end; every read after a
// failed one fails too.
class Reader {
 public:
  Reader(const std::uint8_t *begin, const std::uint8_t *end) : position_(begin), end_(end) {}
  explicit Reader(const Bytes &all) : Reader(all.data(), all.data() + all.size()) {}
  bool Number(std::uint64_t &value, int bytes) {
    if (!Has(static_cast<std::size_t>(bytes))) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | *position_++;
    return true;
  }
  bool Raw(void *data, std::size_t length) {
    if (!Has(length)) return false;
    std::memcpy(data, position_, length);
    position_ += length;
    return true;
  }
  bool Sized(Bytes &value) {
    std::uint64_t length = 0;
    if (!Number(length, 4) || !Has(length)) return false;
    value.assign(position_, position_ + length);
    position_ += length;
    return true;
  }
  bool AtEnd() const { return ok_ && position_ == end_; }

 private:
  bool Has(std::uint64_t length) {
    ok_ = ok_ && length <= static_cast<std::uint64_t>(end_ - position_);
    return ok_;
  }

  const std::uint8_t *position_;
  const std::uint8_t *end_;
  bool ok_ = true;
};

}  // namespace vexa::modules::soft
