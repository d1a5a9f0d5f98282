// Building PKCS#11 templates that read like attribute tables, one attribute
// a line:
//
//   const CK_ATTRIBUTE search[] = {
//       Attribute::Number(CKA_CLASS, kPrivateKeyClass),
//       Attribute::Text(CKA_ID, keyId),
//   };
//
// Every value is referenced, not copied: the referenced storage must outlive
// the template. Numbers are CK_ULONG-sized, flags one-byte CK_BBOOLs.
#pragma once

#include <cstddef>
#include <cstring>

#include "binding/call_arguments.h"
#include "binding/pkcs11.h"

namespace vexa::binding {

inline constexpr CK_BBOOL kTrue = CK_TRUE;
inline constexpr CK_BBOOL kFalse = CK_FALSE;

struct Attribute {
  static CK_ATTRIBUTE Number(CK_ATTRIBUTE_TYPE type, const CK_ULONG &value) noexcept {
    return {type, ModuleInput(&value), sizeof value};
  }
  static CK_ATTRIBUTE Flag(CK_ATTRIBUTE_TYPE type, const CK_BBOOL &value) noexcept {
    return {type, ModuleInput(&value), sizeof value};
  }
  static CK_ATTRIBUTE Bytes(CK_ATTRIBUTE_TYPE type, const void *value, CK_ULONG length) noexcept {
    return {type, ModuleInput(value), length};
  }
  // A zero-terminated text without its terminator.
  static CK_ATTRIBUTE Text(CK_ATTRIBUTE_TYPE type, const char *text) noexcept {
    return {type, ModuleInput(text), static_cast<CK_ULONG>(std::strlen(text))};
  }
  // An empty value: a null value pointer with length 0.
  static CK_ATTRIBUTE Empty(CK_ATTRIBUTE_TYPE type) noexcept { return {type, nullptr, 0}; }
  // Room for a value the module writes (C_GetAttributeValue).
  static CK_ATTRIBUTE Output(CK_ATTRIBUTE_TYPE type, void *buffer, CK_ULONG room) noexcept {
    return {type, buffer, room};
  }
};

template <typename T, std::size_t N>
constexpr CK_ULONG CountOf(const T (&)[N]) noexcept {
  return static_cast<CK_ULONG>(N);
}

}  // namespace vexa::binding
