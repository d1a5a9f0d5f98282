// The attributes of one object, kept in the order they were first given, and
// the rules that read a caller's template into them.
#pragma once

#include <optional>
#include <vector>

#include "binding/pkcs11.h"
#include "core/bytes.h"

namespace vexa::modules {

struct Attribute {
  CK_ATTRIBUTE_TYPE type;
  Bytes value;
};

class Attributes {
 public:
  const Bytes *Value(CK_ATTRIBUTE_TYPE type) const;
  bool Has(CK_ATTRIBUTE_TYPE type) const { return Value(type) != nullptr; }
  // A one-byte value; nullopt when absent or of another length.
  std::optional<bool> Flag(CK_ATTRIBUTE_TYPE type) const;
  // A CK_ULONG-sized value; nullopt when absent or of another length.
  std::optional<CK_ULONG> Number(CK_ATTRIBUTE_TYPE type) const;
  // The flag's value, or `fallback` when absent.
  bool FlagOr(CK_ATTRIBUTE_TYPE type, bool fallback) const;

  // Replaces the value, or appends the attribute when absent.
  void Set(CK_ATTRIBUTE_TYPE type, Bytes value);
  void SetFlag(CK_ATTRIBUTE_TYPE type, bool value);
  void SetNumber(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  // Appends only when absent.
  void Default(CK_ATTRIBUTE_TYPE type, Bytes value);
  void DefaultFlag(CK_ATTRIBUTE_TYPE type, bool value);
  void Remove(CK_ATTRIBUTE_TYPE type);

  // Every attribute of `pattern` is present here with the same bytes.
  bool Matches(const Attributes &pattern) const;

  const std::vector<Attribute> &All() const { return list_; }

 private:
  std::vector<Attribute> list_;
};

// Attributes whose value is one CK_BBOOL.
bool IsFlagAttribute(CK_ATTRIBUTE_TYPE type);
// Attributes whose value is one CK_ULONG.
bool IsNumberAttribute(CK_ATTRIBUTE_TYPE type);

// Reads a caller's template. CKR_ARGUMENTS_BAD for a null array with a
// non-zero count or a null value with a non-zero length (a null value of
// length 0 is an empty value); CKR_TEMPLATE_INCONSISTENT for one type given
// twice with different values.
CK_RV ReadTemplate(const CK_ATTRIBUTE *attributes, CK_ULONG count, Attributes &out);

// Stricter reading for new objects: besides ReadTemplate's rules, flags must
// be one byte of 0 or 1 and numbers CK_ULONG-sized, else
// CKR_ATTRIBUTE_VALUE_INVALID.
CK_RV ReadObjectTemplate(const CK_ATTRIBUTE *attributes, CK_ULONG count, Attributes &out);

// The value that `attribute` asks for, written by the rules of
// C_GetAttributeValue. `value` null: the attribute does not exist
// (CKR_ATTRIBUTE_TYPE_INVALID); `sensitive`: it may not be revealed
// (CKR_ATTRIBUTE_SENSITIVE). Both report CK_UNAVAILABLE_INFORMATION as the
// length. A null pointer asks for the length; a room too small gives
// CKR_BUFFER_TOO_SMALL with the needed length written.
CK_RV FillAttribute(CK_ATTRIBUTE &attribute, const Bytes *value, bool sensitive);

}  // namespace vexa::modules
