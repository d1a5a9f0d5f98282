// Input and output of `vexa`: files or the standard streams, byte exact,
// and the hexadecimal form of bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::cli {

using Bytes = std::vector<uint8_t>;

// Reads a whole file, or standard input for "" and "-". Raises a usage
// error that names the file when it cannot be read or exceeds `limit`.
Bytes ReadInput(const std::string &path, std::size_t limit = 1 << 20);

// Reads a file, or standard input for "" and "-", to its end in pieces of
// at most 64 KiB, handing each to `take`: one buffer, whatever the size.
void ReadPieces(const std::string &path, const std::function<void(std::span<const uint8_t>)> &take);

// Writes bytes exactly to a file, or to standard output for "" and "-".
void WriteOutput(const std::string &path, std::span<const uint8_t> bytes);

bool IsStdio(const std::string &path);
bool StdoutIsTerminal();

std::string ToHex(std::span<const uint8_t> bytes);
// Accepts upper and lower case and ignores white space and colons;
// raises a usage error naming `what` for anything else.
Bytes FromHex(std::string_view text, std::string_view what);

Bytes ToBytes(std::string_view text);
std::string_view AsText(std::span<const uint8_t> bytes);

}  // namespace vexa::cli
