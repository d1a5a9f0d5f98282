// Export of token formatting.
#include "format/format.h"
#include "vexa_tk.h"

extern "C" {

VEXA_API int32_t VEXA_CALL VEXA_Format(void) { return vexa::format::Format(); }

}  // extern "C"
