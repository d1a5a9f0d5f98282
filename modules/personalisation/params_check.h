// The checks a PersonalizationParams record passes before anything reaches
// the token.
#pragma once

#include <cstddef>

#include "format/personalization_params.h"

namespace vexa::personalisation {

// The token label field holds 32 bytes.
inline constexpr std::size_t kLongestLabel = 32;
// A user PIN must fit the library's PIN cache of 15 characters; the officer
// PIN keeps to the same range.
inline constexpr std::size_t kShortestPin = 4;
inline constexpr std::size_t kLongestPin = 15;

// True for a record of the known version whose three texts are present,
// the label 1 to 32 bytes and each PIN 4 to 15 bytes long, and whose retry
// limits are not zero. No text is read past its longest allowed length.
bool IsUsable(const format::PersonalizationParams *params) noexcept;

}  // namespace vexa::personalisation
