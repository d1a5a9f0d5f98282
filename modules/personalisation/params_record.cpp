/*
 * Writes a received personalisation record to the file that an environment variable names, as the
 * structure's bytes in hex followed by its texts. It writes nothing when the variable is unset or
 * empty or the file can't be opened.
 */
#include "params_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa::personalisation {

namespace {

constexpr std::size_t kLongestSavedText = 64;

void SaveText(std::FILE *file, const char *name, const char *text) noexcept {
  if (text == nullptr) return;
  // strnlen and "%.*s" together cut each text at 64 bytes, so no read goes past that limit.
  const auto length = static_cast<int>(strnlen(text, kLongestSavedText));
  std::fprintf(file, "%s=%.*s\n", name, length, text);
}

}  // namespace

void SaveReceivedParams(const format::PersonalizationParams *params) noexcept {
  const char *path = std::getenv(kRecordFileVariable);
  if (path == nullptr || *path == '\0') return;
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) return;
  if (params != nullptr) {
    unsigned char bytes[sizeof *params];
    // The hex line shows every byte of the structure as it lies in memory, pointer values and any
    // padding included.
    std::memcpy(bytes, params, sizeof bytes);
    std::fputs("bytes=", file);
    for (unsigned char byte : bytes) std::fprintf(file, "%02x", byte);
    std::fputs("\n", file);
    SaveText(file, "label", params->label);
    SaveText(file, "officerPin", params->officerPin);
    SaveText(file, "userPin", params->userPin);
  }
  std::fclose(file);
}

}  // namespace vexa::personalisation
