// VEXA_GetKeyStatus and VEXA_C_Digest are two names for one body that reads
// nothing, touches nothing and returns 0, bound or not.
#include "vexa_tk.h"

extern "C" {

VEXA_API int32_t VEXA_CALL VEXA_GetKeyStatus(void) { return 0; }

VEXA_API int32_t VEXA_CALL VEXA_C_Digest(void)
    __attribute__((alias("VEXA_GetKeyStatus"), copy(VEXA_GetKeyStatus)));

}  // extern "C"
