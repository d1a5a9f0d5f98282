// The labelled data objects on the token: writing and reading them, and
// reading a certificate. All three find an object by the template
// CKA_CLASS = CKO_DATA, CKA_LABEL = the label's bytes without the
// terminator; the token matches labels byte for byte, case included. Data
// objects are public: no operation here logs in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa_tk.h"

namespace vexa::objects {

// The one label whose reads always come back at the container record's size.
inline constexpr char kContainerLabel[] = "file_CSP";
inline constexpr std::size_t kContainerReadSize = VEXA_CSP_CONTAINER_RECORD_SIZE;

// The largest value the library reads from a data object.
inline constexpr std::size_t kValueBufferSize = VEXA_READ_DATA_MAX;

// VEXA_WriteData without its ignored first position. Returns 0, -46 or -47.
int32_t WriteData(const char *label, const uint8_t *data, uint32_t length) noexcept;

// VEXA_ReadData without its ignored first position. Reads the value of the
// data object under `label` into `output` and its length into `*length`;
// under kContainerLabel exactly kContainerReadSize bytes (zeros after a
// shorter value). Both outputs are written only on success. Returns 0, -48,
// -49, -50, -51 or -60 (also for a value over kValueBufferSize bytes, which
// is never read).
int32_t ReadData(const char *label, uint8_t *output, uint32_t *length) noexcept;

// VEXA_GetPublicKeyCert without its ignored first position: the value of the
// data object under `label`, read straight into the caller's buffer of
// VEXA_CERTIFICATE_BUFFER_SIZE bytes. Writes at most 2000 bytes to `output`;
// `*length` only on success. Returns 0, -9, -10, -11 or -12 (also for a
// value over 2000 bytes).
int32_t GetPublicKeyCert(const char *label, uint8_t *output, uint32_t *length) noexcept;

}  // namespace vexa::objects
