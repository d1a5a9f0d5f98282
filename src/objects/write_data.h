// Writing a labelled data object on the token.
#pragma once

#include <cstdint>

namespace vexa::objects {

// VEXA_WriteData without its ignored first position. Returns 0, -46 or -47.
int32_t WriteData(const char *label, const uint8_t *data, uint32_t length) noexcept;

}  // namespace vexa::objects
