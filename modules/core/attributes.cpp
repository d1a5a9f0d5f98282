/*
 * Keeps one object's attributes as type and byte-value pairs in a vector that is searched
 * linearly, with typed reads that yield nullopt on absence or a size mismatch, writers that
 * replace in place or append, and byte-exact matching against a pattern. The free functions read a
 * caller's CK_ATTRIBUTE array into an Attributes, and ReadObjectTemplate adds flag and number size
 * checks for new objects. FillAttribute writes one value back under the length-query and
 * short-buffer rules of C_GetAttributeValue.
 */
#include "core/attributes.h"

#include <algorithm>
#include <cstring>

namespace vexa::modules {

const Bytes *Attributes::Value(CK_ATTRIBUTE_TYPE type) const {
  // Returns the first match. Set and Default append only when the type is absent, so through these
  // methods a type appears once and the first match is the only one. The pointer stays valid only
  // until the next append or Remove, since either can move the vector's elements.
  for (const Attribute &attribute : list_) {
    if (attribute.type == type) return &attribute.value;
  }
  return nullptr;
}

std::optional<bool> Attributes::Flag(CK_ATTRIBUTE_TYPE type) const {
  const Bytes *value = Value(type);
  if (value == nullptr || value->size() != sizeof(CK_BBOOL)) return std::nullopt;
  // Any non-zero byte reads as true, so a stored byte 2 gives true here even though
  // ReadObjectTemplate would reject it.
  return (*value)[0] != CK_FALSE;
}

std::optional<CK_ULONG> Attributes::Number(CK_ATTRIBUTE_TYPE type) const {
  const Bytes *value = Value(type);
  if (value == nullptr || value->size() != sizeof(CK_ULONG)) return std::nullopt;
  CK_ULONG number = 0;
  // memcpy rather than a pointer cast, because the byte buffer need not be aligned for CK_ULONG;
  // the bytes are in host order, as SetNumber writes them.
  std::memcpy(&number, value->data(), sizeof number);
  return number;
}

bool Attributes::FlagOr(CK_ATTRIBUTE_TYPE type, bool fallback) const {
  // A present value of the wrong length also falls back, not only an absent one.
  return Flag(type).value_or(fallback);
}

void Attributes::Set(CK_ATTRIBUTE_TYPE type, Bytes value) {
  for (Attribute &attribute : list_) {
    if (attribute.type == type) {
      // Replacing keeps the attribute's first position, so All() keeps first-given order.
      attribute.value = std::move(value);
      return;
    }
  }
  list_.push_back({type, std::move(value)});
}

void Attributes::SetFlag(CK_ATTRIBUTE_TYPE type, bool value) {
  Set(type, Bytes{static_cast<std::uint8_t>(value ? CK_TRUE : CK_FALSE)});
}

void Attributes::SetNumber(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  // Stores sizeof(CK_ULONG) bytes in host order, the exact length Number requires to read it back.
  Set(type, ToBytes(&value, sizeof value));
}

void Attributes::Default(CK_ATTRIBUTE_TYPE type, Bytes value) {
  // An existing value is kept even when it differs from `value`.
  if (!Has(type)) list_.push_back({type, std::move(value)});
}

void Attributes::DefaultFlag(CK_ATTRIBUTE_TYPE type, bool value) {
  if (!Has(type)) SetFlag(type, value);
}

void Attributes::Remove(CK_ATTRIBUTE_TYPE type) {
  // Removes every entry of that type, not only the first.
  std::erase_if(list_, [type](const Attribute &attribute) { return attribute.type == type; });
}

bool Attributes::Matches(const Attributes &pattern) const {
  // An empty pattern matches any object. The comparison is byte-exact, so a pattern flag given as
  // byte 2 never matches a stored 1.
  return std::all_of(pattern.list_.begin(), pattern.list_.end(), [this](const Attribute &wanted) {
    const Bytes *value = Value(wanted.type);
    return value != nullptr && *value == wanted.value;
  });
}

bool IsFlagAttribute(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_SENSITIVE:
    case CKA_ENCRYPT:
    case CKA_DECRYPT:
    case CKA_WRAP:
    case CKA_UNWRAP:
    case CKA_SIGN:
    case CKA_SIGN_RECOVER:
    case CKA_VERIFY:
    case CKA_VERIFY_RECOVER:
    case CKA_DERIVE:
    case CKA_EXTRACTABLE:
    case CKA_LOCAL:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_MODIFIABLE:
      return true;
    default:
      return false;
  }
}

bool IsNumberAttribute(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_CLASS:
    case CKA_KEY_TYPE:
    case CKA_CERTIFICATE_TYPE:
    case CKA_MODULUS_BITS:
    case CKA_VALUE_LEN:
    case CKA_KEY_GEN_MECHANISM:
      return true;
    default:
      return false;
  }
}

CK_RV ReadTemplate(const CK_ATTRIBUTE *attributes, CK_ULONG count, Attributes &out) {
  // A null array with a zero count is an empty template and succeeds.
  if (attributes == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE &given = attributes[i];
    if (given.pValue == nullptr && given.ulValueLen != 0) return CKR_ARGUMENTS_BAD;
    // A null pValue with length 0 becomes an empty value, since ToBytes returns empty Bytes for
    // length 0 without reading the pointer.
    Bytes value = ToBytes(given.pValue, given.ulValueLen);
    // `out` may already hold attributes, so an entry that conflicts with them also fails; on any
    // failure `out` keeps whatever was read before it.
    const Bytes *earlier = out.Value(given.type);
    // The same type given twice with identical bytes is accepted, and the second Set changes
    // nothing.
    if (earlier != nullptr && *earlier != value) return CKR_TEMPLATE_INCONSISTENT;
    out.Set(given.type, std::move(value));
  }
  return CKR_OK;
}

CK_RV ReadObjectTemplate(const CK_ATTRIBUTE *attributes, CK_ULONG count, Attributes &out) {
  const CK_RV rv = ReadTemplate(attributes, count, out);
  if (rv != CKR_OK) return rv;
  // Checks all of `out`, including anything it held before this call.
  for (const Attribute &attribute : out.All()) {
    if (IsFlagAttribute(attribute.type) &&
        (attribute.value.size() != 1 || attribute.value[0] > CK_TRUE)) {
      return CKR_ATTRIBUTE_VALUE_INVALID;
    }
    // The size depends on the platform: with an 8-byte CK_ULONG, a 4-byte CKA_CLASS value is
    // rejected.
    if (IsNumberAttribute(attribute.type) && attribute.value.size() != sizeof(CK_ULONG)) {
      return CKR_ATTRIBUTE_VALUE_INVALID;
    }
  }
  return CKR_OK;
}

CK_RV FillAttribute(CK_ATTRIBUTE &attribute, const Bytes *value, bool sensitive) {
  // Sensitivity is tested before existence, so a sensitive request reports CKR_ATTRIBUTE_SENSITIVE
  // even when `value` is null.
  if (sensitive) {
    attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return CKR_ATTRIBUTE_SENSITIVE;
  }
  if (value == nullptr) {
    attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return CKR_ATTRIBUTE_TYPE_INVALID;
  }
  const CK_ULONG needed = static_cast<CK_ULONG>(value->size());
  // A null pValue is a length query: only ulValueLen is written, with CKR_OK.
  if (attribute.pValue != nullptr) {
    // For example, a 4-byte room for a 16-byte value sets ulValueLen to 16 and returns
    // CKR_BUFFER_TOO_SMALL without copying.
    if (attribute.ulValueLen < needed) {
      attribute.ulValueLen = needed;
      return CKR_BUFFER_TOO_SMALL;
    }
    if (needed != 0) std::memcpy(attribute.pValue, value->data(), needed);
  }
  // A larger room is shrunk to the real length, e.g. 32 offered for 16 needed leaves 16.
  attribute.ulValueLen = needed;
  return CKR_OK;
}

}  // namespace vexa::modules
