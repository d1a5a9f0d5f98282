// VEXA_GetKeyStatus and VEXA_C_Digest are two names for one body that reads
// nothing, touches nothing and returns 0, bound or not.
#include "vexa_tk.h"

// GCC wants an alias to carry its target's attributes; clang has no `copy`.
#if defined(__clang__)
#define VEXA_ALIAS_OF(target) __attribute__((alias(#target)))
#else
#define VEXA_ALIAS_OF(target) __attribute__((alias(#target), copy(target)))
#endif

extern "C" {

VEXA_API int32_t VEXA_CALL VEXA_GetKeyStatus(void) { return 0; }

VEXA_API int32_t VEXA_CALL VEXA_C_Digest(void) VEXA_ALIAS_OF(VEXA_GetKeyStatus);

}  // extern "C"
