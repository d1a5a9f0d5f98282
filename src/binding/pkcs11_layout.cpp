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
namespace {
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

// Where the pointers push the fields after them, per width.
struct PointerLayout {
  std::size_t attributeLength;  // CK_ATTRIBUTE::ulValueLen
  std::size_t attribute;        // sizeof(CK_ATTRIBUTE)
  std::size_t mechanismLength;  // CK_MECHANISM::ulParameterLen
  std::size_t mechanism;        // sizeof(CK_MECHANISM)
  std::size_t initFlags;        // CK_C_INITIALIZE_ARGS::flags, after four callbacks
  std::size_t initReserved;     // CK_C_INITIALIZE_ARGS::pReserved
  std::size_t initArgs;         // sizeof(CK_C_INITIALIZE_ARGS)
  std::size_t functionList;     // sizeof(CK_FUNCTION_LIST)
};
#if defined(_WIN64)
constexpr PointerLayout kLayout{.attributeLength = 12,
                                .attribute = 16,
                                .mechanismLength = 12,
                                .mechanism = 16,
                                .initFlags = 32,
                                .initReserved = 36,
                                .initArgs = 44,
                                .functionList = 546};
#else
constexpr PointerLayout kLayout{.attributeLength = 8,
                                .attribute = 12,
                                .mechanismLength = 8,
                                .mechanism = 12,
                                .initFlags = 16,
                                .initReserved = 20,
                                .initArgs = 24,
                                .functionList = 274};
#endif
}  // namespace
static_assert(offsetof(CK_ATTRIBUTE, pValue) == 4);
static_assert(offsetof(CK_ATTRIBUTE, ulValueLen) == kLayout.attributeLength);
static_assert(sizeof(CK_ATTRIBUTE) == kLayout.attribute);
static_assert(offsetof(CK_MECHANISM, pParameter) == 4);
static_assert(offsetof(CK_MECHANISM, ulParameterLen) == kLayout.mechanismLength);
static_assert(sizeof(CK_MECHANISM) == kLayout.mechanism);
static_assert(offsetof(CK_C_INITIALIZE_ARGS, flags) == kLayout.initFlags);
static_assert(offsetof(CK_C_INITIALIZE_ARGS, pReserved) == kLayout.initReserved);
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == kLayout.initArgs);
static_assert(sizeof(CK_FUNCTION_LIST) == kLayout.functionList);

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
