// CspContainerRecord: the 956-byte record that formatting stores under the
// label "file_CSP". Numbers are little-endian; every byte not named here is
// zero. The meaning of the fields belongs to the programs that read the
// record; only their initial values are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa_tk.h"

namespace vexa::format::csp_record {

inline constexpr std::size_t kSize = VEXA_CSP_CONTAINER_RECORD_SIZE;

inline constexpr std::size_t kMagic = 0;       // u32
inline constexpr std::size_t kField140 = 140;  // u32
inline constexpr std::size_t kField144 = 144;  // u8
inline constexpr std::size_t kField148 = 148;  // u32
inline constexpr std::size_t kField152 = 152;  // u32
inline constexpr std::size_t kField156 = 156;  // u8

inline constexpr uint32_t kMagicValue = 0xA1A2A3A4;
inline constexpr uint32_t kField140Initial = 1;
inline constexpr uint8_t kField144Initial = 0xFF;
inline constexpr uint32_t kField148Initial = 1024;
inline constexpr uint32_t kField152Initial = 1024;
inline constexpr uint8_t kField156Initial = '0';

// Writes the initial record: zeros, then the values above.
void BuildInitial(uint8_t (&record)[kSize]) noexcept;

}  // namespace vexa::format::csp_record
