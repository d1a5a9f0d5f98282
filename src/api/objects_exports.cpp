// Exports of the data objects. VEXA_SetPublicKeyCert is VEXA_WriteData
// under a second name.
#include "objects/certificate.h"
#include "objects/read_data.h"
#include "objects/write_data.h"
#include "vexa_tk.h"

extern "C" {

// No export here reads its handle; the label and the buffers go to the object code unchanged.
VEXA_API int32_t VEXA_CALL VEXA_WriteData(VEXA_HANDLE, const char *label, const uint8_t *data,
                                          uint32_t dataLength) {
  return vexa::objects::WriteData(label, data, dataLength);
}

VEXA_API int32_t VEXA_CALL VEXA_ReadData(VEXA_HANDLE, const char *label, uint8_t *output,
                                         uint32_t *outputLength) {
  return vexa::objects::ReadData(label, output, outputLength);
}

// Calls the exported VEXA_WriteData with a null handle, which it never reads, so a certificate is
// stored exactly as data written under the same label would be.
VEXA_API int32_t VEXA_CALL VEXA_SetPublicKeyCert(VEXA_HANDLE, const char *label,
                                                 const uint8_t *certificate,
                                                 uint32_t certificateLength) {
  return VEXA_WriteData(nullptr, label, certificate, certificateLength);
}

// Reading it back goes through GetPublicKeyCert, not ReadData.
VEXA_API int32_t VEXA_CALL VEXA_GetPublicKeyCert(VEXA_HANDLE, const char *label, uint8_t *output,
                                                 uint32_t *outputLength) {
  return vexa::objects::GetPublicKeyCert(label, output, outputLength);
}

}  // extern "C"
