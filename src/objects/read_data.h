// Reading labelled data objects from the token.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/data_object.h"
#include "vexa_tk.h"

namespace vexa::objects {

// The one label whose reads always come back at the container record's size.
inline constexpr char kContainerLabel[] = "file_CSP";
inline constexpr std::size_t kContainerReadSize = VEXA_CSP_CONTAINER_RECORD_SIZE;

// VEXA_ReadData without its ignored first position. Reads the value of the
// data object under `label` into `output` and its length into `*length`;
// under kContainerLabel exactly kContainerReadSize bytes (zeros after a
// shorter value). Both outputs are written only on success. Returns 0, -48,
// -49, -50, -51 or -60 (also for a value over kValueBufferSize bytes, which
// is never read).
int32_t ReadData(const char *label, uint8_t *output, uint32_t *length) noexcept;

}  // namespace vexa::objects
