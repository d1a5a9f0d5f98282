// A copy of what Init_DoPrvInit is handed, for the tests that check what
// VEXA_Format sends. Written only when the environment variable
// VEXA_PERSONALISATION_RECORD names a file; nothing is written otherwise.
#pragma once

#include "format/personalization_params.h"

namespace vexa::personalisation {

inline constexpr char kRecordFileVariable[] = "VEXA_PERSONALISATION_RECORD";

// Replaces the named file's contents, before any check of the record, with
// text lines:
//   bytes=<the record's bytes as they lie in memory, in hex>
//   label=<text>, officerPin=<text>, userPin=<text>
// A text line is left out where the pointer is null, and a text is cut at
// 64 bytes. No record at all writes an empty file.
void SaveReceivedParams(const format::PersonalizationParams *params) noexcept;

}  // namespace vexa::personalisation
