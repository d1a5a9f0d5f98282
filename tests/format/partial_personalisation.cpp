// A personalisation library that lacks one of its two entry points (the one
// named by VEXA_WITHOUT_PKINIT or VEXA_WITHOUT_PRVINIT). Formatting must not
// use it at all: the entry point it does have aborts the process if called.
#include <cstdint>
#include <cstdlib>

#include "binding/pkcs11.h"

extern "C" {

#if !defined(VEXA_WITHOUT_PRVINIT)
__attribute__((visibility("default"))) int32_t Init_DoPrvInit(CK_SLOT_ID, void *) { std::abort(); }
#endif

#if !defined(VEXA_WITHOUT_PKINIT)
__attribute__((visibility("default"))) int32_t Init_DoPKInit(CK_SLOT_ID) { std::abort(); }
#endif

}  // extern "C"
