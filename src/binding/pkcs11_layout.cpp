// Compile-time checks of the PKCS#11 structure layouts the library relies on.
#include <cstddef>

#include "binding/pkcs11.h"

// The serial number that VEXA_GetICSN copies sits after the label (32),
// manufacturer (32) and model (16) on every platform.
static_assert(offsetof(CK_TOKEN_INFO, serialNumber) == 80);
static_assert(sizeof(CK_TOKEN_INFO::serialNumber) == 16);
static_assert(sizeof(CK_BBOOL) == 1);

#if defined(_WIN32)
// The vendor module's ABI: 1-byte packing, 32-bit CK_ULONG and pointers.
static_assert(sizeof(CK_ULONG) == 4);
static_assert(sizeof(CK_ATTRIBUTE) == 12);
static_assert(sizeof(CK_MECHANISM) == 12);
static_assert(offsetof(CK_TOKEN_INFO, flags) == 96);
static_assert(offsetof(CK_TOKEN_INFO, hardwareVersion) == 140);
static_assert(sizeof(CK_TOKEN_INFO) == 160);
// Entry N of the function list lies at byte 2 + 4N.
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == 2 + 4 * 0);
static_assert(offsetof(CK_FUNCTION_LIST, C_GetSlotList) == 2 + 4 * 4);
static_assert(offsetof(CK_FUNCTION_LIST, C_OpenSession) == 2 + 4 * 12);
static_assert(offsetof(CK_FUNCTION_LIST, C_Login) == 2 + 4 * 18);
static_assert(offsetof(CK_FUNCTION_LIST, C_FindObjectsInit) == 2 + 4 * 26);
static_assert(offsetof(CK_FUNCTION_LIST, C_Sign) == 2 + 4 * 43);
static_assert(offsetof(CK_FUNCTION_LIST, C_GenerateRandom) == 2 + 4 * 64);
static_assert(offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent) == 2 + 4 * 67);
static_assert(sizeof(CK_FUNCTION_LIST) == 2 + 4 * 68);
#else
// Elsewhere the platform's natural layout, as real modules are built.
static_assert(offsetof(CK_ATTRIBUTE, pValue) == sizeof(void *));
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == sizeof(void *));
#endif
