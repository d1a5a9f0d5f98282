// PersonalizationParams: the record that formatting hands the
// personalisation library's Init_DoPrvInit. Declared once here for both
// sides, the library that fills it and the personalisation library that
// reads it.
//
// With 32-bit pointers (Win32) it is 32 bytes, little-endian:
//   @0  u8   version (3)            @1  3 bytes zero
//   @4  ptr  label text             @8  ptr officer PIN text
//   @12 ptr  user PIN text          @16 u8  officer PIN retry limit
//   @17 u8   user PIN retry limit   @18 2 bytes zero
//   @20 u32  public memory size     @24 u32 private memory size
//   @28 4 bytes zero
// Elsewhere the same fields stand in the same order with the platform's
// pointer width and natural alignment.
//
// The texts are zero-terminated and belong to the caller, who keeps them
// valid for the call; the personalisation library only reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::format {

struct PersonalizationParams {
  uint8_t version;
  uint8_t reserved1[3];
  const char *label;
  const char *officerPin;
  const char *userPin;
  uint8_t officerPinRetries;
  uint8_t userPinRetries;
  uint8_t reserved2[2];
  uint32_t publicMemorySize;
  uint32_t privateMemorySize;
  uint8_t reserved3[4];
};

// The one version of the record that both sides know.
inline constexpr uint8_t kPersonalizationVersion = 3;

namespace personalization_layout {
constexpr bool kNarrowPointers = sizeof(void *) == 4;
static_assert(!kNarrowPointers || sizeof(PersonalizationParams) == 32);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, label) == 4);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, officerPin) == 8);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, userPin) == 12);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, officerPinRetries) == 16);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, userPinRetries) == 17);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, publicMemorySize) == 20);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, privateMemorySize) == 24);
static_assert(!kNarrowPointers || offsetof(PersonalizationParams, reserved3) == 28);
// 64-bit: the three pointers at 8, 16 and 24, the numbers after them.
static_assert(kNarrowPointers || offsetof(PersonalizationParams, label) == sizeof(void *));
static_assert(kNarrowPointers ||
              offsetof(PersonalizationParams, officerPinRetries) == 4 * sizeof(void *));
}  // namespace personalization_layout

}  // namespace vexa::format
