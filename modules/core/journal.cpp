#include "core/journal.h"

#include "binding/wipe.h"
#include "core/attributes.h"
#include "core/names.h"

namespace vexa::modules {
namespace {

bool Printable(const unsigned char *bytes, CK_ULONG length) {
  for (CK_ULONG i = 0; i < length; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E || bytes[i] == '"' || bytes[i] == '\\') return false;
  }
  return true;
}

std::string AttributeValue(const CK_ATTRIBUTE &attribute) {
  if (attribute.pValue == nullptr) return "null";
  const auto *bytes = static_cast<const unsigned char *>(attribute.pValue);
  if (IsNumberAttribute(attribute.type) && attribute.ulValueLen == sizeof(CK_ULONG)) {
    return std::to_string(*static_cast<const CK_ULONG *>(attribute.pValue));
  }
  if (IsFlagAttribute(attribute.type) && attribute.ulValueLen == 1 && bytes[0] <= CK_TRUE) {
    return bytes[0] == CK_TRUE ? "true" : "false";
  }
  return ByteString(attribute.pValue, attribute.ulValueLen);
}

}  // namespace

std::string ByteString(const void *data, CK_ULONG length) {
  if (data == nullptr) return "null";
  const auto *bytes = static_cast<const unsigned char *>(data);
  if (Printable(bytes, length)) {
    return '"' + std::string(reinterpret_cast<const char *>(bytes), length) + '"';
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  text.reserve(2 + 2 * length);
  for (CK_ULONG i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

void CallLine::Separate() {
  if (!first_) text_ += ", ";
  first_ = false;
}

CallLine &CallLine::Text(const char *name, const std::string &value) {
  Separate();
  text_ += name;
  text_ += '=';
  text_ += value;
  return *this;
}

CallLine &CallLine::Number(const char *name, CK_ULONG value) {
  return Text(name, std::to_string(value));
}

CallLine &CallLine::Flags(const char *name, CK_FLAGS value) { return Text(name, Hex(value)); }

CallLine &CallLine::Flag(const char *name, CK_BBOOL value) {
  return Text(name, value == CK_FALSE ? "false" : "true");
}

CallLine &CallLine::Pointer(const char *name, const void *pointer) {
  return Text(name, pointer == nullptr ? "null" : "buf");
}

CallLine &CallLine::Bytes(const char *name, const void *data, CK_ULONG length) {
  Separate();
  text_ += name;
  text_ += '[' + std::to_string(length) + "]=" + ByteString(data, length);
  return *this;
}

CallLine &CallLine::Room(const char *name, const void *buffer, const CK_ULONG *room) {
  Pointer(name, buffer);
  return Text("room", room == nullptr ? "null" : std::to_string(*room));
}

CallLine &CallLine::Mechanism(const CK_MECHANISM *mechanism) {
  if (mechanism == nullptr) return Text("mechanism", "null");
  Text("mechanism", MechanismName(mechanism->mechanism));
  return Bytes("param", mechanism->pParameter, mechanism->ulParameterLen);
}

CallLine &CallLine::Template(const char *name, const CK_ATTRIBUTE *attributes, CK_ULONG count,
                             bool request) {
  if (attributes == nullptr) {
    Text(name, "null");
    return Number("count", count);
  }
  std::string list = "[";
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE &attribute = attributes[i];
    if (i != 0) list += ", ";
    list += AttributeName(attribute.type) + '[' + std::to_string(attribute.ulValueLen) + "]=";
    if (request) {
      list += attribute.pValue == nullptr ? "null" : "buf";
    } else {
      list += AttributeValue(attribute);
    }
  }
  list += ']';
  return Text(name, list);
}

CallLine &CallLine::Output(const char *name, const std::string &value) {
  if (!outputs_.empty()) outputs_ += ", ";
  outputs_ += name;
  outputs_ += '=';
  outputs_ += value;
  return *this;
}

CallLine &CallLine::OutputNumber(const char *name, CK_ULONG value) {
  return Output(name, std::to_string(value));
}

std::string CallLine::Finish(CK_RV result) const {
  std::string line = text_ + ") = " + ResultName(result);
  if (!outputs_.empty()) line += " -> " + outputs_;
  return line;
}

void Journal::SwitchOn(bool on) {
  on_ = on;
  if (!on) Clear();
}

void Journal::Add(std::string line) {
  characters_ += line.size();
  lines_.push_back(std::move(line));
  while (lines_.size() > 1 && (lines_.size() > kMaxLines || characters_ > kMaxCharacters)) {
    DropOldest();
  }
}

// Lines carry PINs and data; they are wiped before they are freed.
void Journal::DropOldest() {
  std::string &oldest = lines_.front();
  characters_ -= oldest.size();
  binding::SecureWipe(oldest.data(), oldest.size());
  lines_.pop_front();
}

const std::string *Journal::Entry(std::size_t index) const {
  return index < lines_.size() ? &lines_[index] : nullptr;
}

void Journal::Clear() {
  while (!lines_.empty()) DropOldest();
}

}  // namespace vexa::modules
