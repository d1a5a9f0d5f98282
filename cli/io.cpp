/*
 * Moves bytes between files or the standard streams and converts bytes to and from hexadecimal
 * text. ReadPieces streams input through one reused buffer to a callback, and ReadInput builds on
 * it to collect a whole input under a size cap. Read failures go to Usage and write failures to
 * Fail, each naming the file or stream.
 */
#include "io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "errors.h"

namespace vexa::cli {
namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Describe(const std::string &path) {
  return IsStdio(path) ? std::string("standard input") : "'" + path + "'";
}

}  // namespace

bool IsStdio(const std::string &path) { return path.empty() || path == "-"; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void ReadPieces(const std::string &path,
                const std::function<void(std::span<const uint8_t>)> &take) {
  File owned;
  std::FILE *file = stdin;
  if (!IsStdio(path)) {
    owned.reset(std::fopen(path.c_str(), "rb"));
    if (!owned) Usage("cannot read " + Describe(path) + ": " + std::strerror(errno));
    file = owned.get();
  }
  // One 64 KiB buffer is refilled on each read, so a span handed to take is valid only until take
  // returns.
  std::vector<uint8_t> piece(64 * 1024);
  std::size_t got;
  while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
    take(std::span<const uint8_t>(piece.data(), got));
  }
  // fread returns zero both at end of file and on error; ferror tells a failed read apart from a
  // short file.
  if (std::ferror(file)) Usage("cannot read " + Describe(path) + ": " + std::strerror(errno));
}

Bytes ReadInput(const std::string &path, std::size_t limit) {
  Bytes bytes;
  ReadPieces(path, [&](std::span<const uint8_t> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    // The check runs after each append, so exactly limit bytes pass: with the default 1 << 20, a
    // 1048577-byte input fails.
    if (bytes.size() > limit) {
      Usage(Describe(path) + " is longer than " + std::to_string(limit) + " bytes");
    }
  });
  return bytes;
}

void WriteOutput(const std::string &path, std::span<const uint8_t> bytes) {
  File owned;
  std::FILE *file = stdout;
  if (!IsStdio(path)) {
    owned.reset(std::fopen(path.c_str(), "wb"));
    if (!owned) Fail("cannot write '" + path + "': " + std::strerror(errno));
    file = owned.get();
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!written || std::fflush(file) != 0) {
    Fail("cannot write " + (IsStdio(path) ? std::string("standard output") : "'" + path + "'") +
         ": " + std::strerror(errno));
  }
  // release comes before fclose so the closer does not close the handle a second time, and a
  // failing close, which can still lose buffered data, is reported.
  if (owned && std::fclose(owned.release()) != 0) {
    Fail("cannot write '" + path + "': " + std::strerror(errno));
  }
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    // The high nibble comes first: 0xA5 becomes "a5".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

Bytes FromHex(std::string_view text, std::string_view what) {
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ':') {
      // Separators are skipped even inside a pair, so "a 5" and "A5" both give 0xA5.
      continue;
    } else {
      Usage(std::string(what) + " is not hexadecimal (found '" + std::string(1, c) + "')");
    }
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  // A digit still waiting means an odd count of digits, as in "abc".
  if (high >= 0) Usage(std::string(what) + " has an odd number of hexadecimal digits");
  return bytes;
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string_view AsText(std::span<const uint8_t> bytes) {
  // The view aliases the bytes without copying, so it is valid only while they live.
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

}  // namespace vexa::cli
