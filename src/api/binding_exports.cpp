// Exports of the token binding.
#include "binding/initialize.h"
#include "vexa_tk.h"

extern "C" {

VEXA_API int32_t VEXA_CALL VEXA_Initialize(VEXA_HANDLE *providerHandle) {
  return vexa::binding::Initialize(providerHandle);
}

VEXA_API int32_t VEXA_CALL VEXA_Finalize(void) { return vexa::binding::Finalize(); }

}  // extern "C"
