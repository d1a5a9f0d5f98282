// A module that cannot be driven: built once without C_GetFunctionList and
// once with a C_GetFunctionList that fails and yields no list.
#include "binding/pkcs11.h"

#if defined(_WIN32)
#define BROKEN_EXPORT extern "C" __declspec(dllexport)
#else
#define BROKEN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(VEXA_BROKEN_NULL_LIST)
BROKEN_EXPORT CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR) {
  return CKR_GENERAL_ERROR;
}
#else
BROKEN_EXPORT CK_RV CK_CALL C_Initialize(CK_VOID_PTR) { return CKR_OK; }
#endif
