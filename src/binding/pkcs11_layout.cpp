// Compile-time checks of the PKCS#11 structure layouts the library relies on.
#include <cstddef>

#include "binding/pkcs11.h"

// The serial number that VEXA_GetICSN copies sits after the label (32),
// manufacturer (32) and model (16) on every platform.
static_assert(offsetof(CK_TOKEN_INFO, serialNumber) == 80);
static_assert(sizeof(CK_TOKEN_INFO::serialNumber) == 16);
static_assert(sizeof(CK_BBOOL) == 1);

#if defined(_WIN32)
// Windows modules, 32- and 64-bit alike: 1-byte packing and a 32-bit
// CK_ULONG (unsigned long is 32 bits on both). Only the pointers differ:
// 4 bytes on Win32, 8 on Win64, and no structure pads around them.
#if defined(_WIN64)
constexpr std::size_t kPointer = 8;
#else
constexpr std::size_t kPointer = 4;
#endif
static_assert(sizeof(void *) == kPointer);
static_assert(sizeof(CK_ULONG) == 4);
static_assert(sizeof(CK_LONG) == 4);
static_assert(sizeof(CK_INFO) == 72);
static_assert(offsetof(CK_INFO, flags) == 34);
static_assert(sizeof(CK_SLOT_INFO) == 104);
static_assert(offsetof(CK_TOKEN_INFO, flags) == 96);
static_assert(offsetof(CK_TOKEN_INFO, hardwareVersion) == 140);
static_assert(sizeof(CK_TOKEN_INFO) == 160);
static_assert(sizeof(CK_SESSION_INFO) == 16);
static_assert(sizeof(CK_MECHANISM_INFO) == 12);

#if defined(_WIN64)
static_assert(offsetof(CK_ATTRIBUTE, pValue) == 4);
static_assert(offsetof(CK_ATTRIBUTE, ulValueLen) == 12);
static_assert(sizeof(CK_ATTRIBUTE) == 16);
static_assert(offsetof(CK_MECHANISM, pParameter) == 4);
static_assert(offsetof(CK_MECHANISM, ulParameterLen) == 12);
static_assert(sizeof(CK_MECHANISM) == 16);
static_assert(offsetof(CK_C_INITIALIZE_ARGS, flags) == 32);
static_assert(offsetof(CK_C_INITIALIZE_ARGS, pReserved) == 36);
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == 44);
static_assert(sizeof(CK_FUNCTION_LIST) == 546);
#else
static_assert(offsetof(CK_ATTRIBUTE, pValue) == 4);
static_assert(offsetof(CK_ATTRIBUTE, ulValueLen) == 8);
static_assert(sizeof(CK_ATTRIBUTE) == 12);
static_assert(offsetof(CK_MECHANISM, pParameter) == 4);
static_assert(offsetof(CK_MECHANISM, ulParameterLen) == 8);
static_assert(sizeof(CK_MECHANISM) == 12);
static_assert(offsetof(CK_C_INITIALIZE_ARGS, flags) == 16);
static_assert(offsetof(CK_C_INITIALIZE_ARGS, pReserved) == 20);
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == 24);
static_assert(sizeof(CK_FUNCTION_LIST) == 274);
#endif

// Entry N of the function list lies at byte 2 + N pointers, right after
// the version.
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == 2 + kPointer * 0);
static_assert(offsetof(CK_FUNCTION_LIST, C_GetSlotList) == 2 + kPointer * 4);
static_assert(offsetof(CK_FUNCTION_LIST, C_OpenSession) == 2 + kPointer * 12);
static_assert(offsetof(CK_FUNCTION_LIST, C_Login) == 2 + kPointer * 18);
static_assert(offsetof(CK_FUNCTION_LIST, C_FindObjectsInit) == 2 + kPointer * 26);
static_assert(offsetof(CK_FUNCTION_LIST, C_Sign) == 2 + kPointer * 43);
static_assert(offsetof(CK_FUNCTION_LIST, C_GenerateRandom) == 2 + kPointer * 64);
static_assert(offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent) == 2 + kPointer * 67);
static_assert(sizeof(CK_FUNCTION_LIST) == 2 + kPointer * 68);
#else
// Elsewhere the platform's natural layout, as real modules are built.
static_assert(offsetof(CK_ATTRIBUTE, pValue) == sizeof(void *));
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == sizeof(void *));
#endif
