// Formatting a token: personalising it through the personalisation library
// and storing its initial container record.
#pragma once

#include <cstdint>

namespace vexa::format {

// VEXA_Format. Finds the token's slot with an Initialize/Finalize cycle,
// personalises the token while the module is finalized, then binds again to
// write the CspContainerRecord under "file_CSP" and ends unbound. Returns 0,
// -6 (personalisation library or one of its entry points missing), -7, -8,
// -9, -10 or -11.
int32_t Format() noexcept;

}  // namespace vexa::format
