/*
 * Decides whether a personalisation record may be used, by its version, the lengths of its three
 * texts and its nonzero retry limits.
 */
#include "params_check.h"

#include <cstring>

namespace vexa::personalisation {

namespace {

bool LengthWithin(const char *text, std::size_t shortest, std::size_t longest) noexcept {
  if (text == nullptr) return false;
  // Reading stops at longest + 1 bytes, which is enough to spot a text that is too long: a
  // 16-character PIN measures 16, above 15, and is refused.
  const std::size_t length = strnlen(text, longest + 1);
  return length >= shortest && length <= longest;
}

}  // namespace

bool IsUsable(const format::PersonalizationParams *params) noexcept {
  return params != nullptr && params->version == format::kPersonalizationVersion &&
         LengthWithin(params->label, 1, kLongestLabel) &&
         LengthWithin(params->officerPin, kShortestPin, kLongestPin) &&
         LengthWithin(params->userPin, kShortestPin, kLongestPin) &&
         params->officerPinRetries != 0 && params->userPinRetries != 0;
}

}  // namespace vexa::personalisation
