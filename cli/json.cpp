/*
 * Builds JSON text step by step: each member or element is serialised as soon as it is added and
 * kept as a string, and Dump joins the strings in order. Nested values are copied as text, so
 * changing a Json after passing it to Member or Push does not change its parent.
 */
#include "json.h"

#include <cstdio>

namespace vexa::cli {

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

Json &Json::Set(std::string_view key, std::string serialised) {
  // The linear search keeps a repeated key in its first position and gives it the new value.
  for (auto &[name, value] : items_) {
    if (name == key) {
      value = std::move(serialised);
      return *this;
    }
  }
  items_.emplace_back(std::string(key), std::move(serialised));
  return *this;
}

Json &Json::String(std::string_view key, std::string_view value) {
  return Set(key, JsonQuote(value));
}

Json &Json::Int(std::string_view key, int64_t value) { return Set(key, std::to_string(value)); }

Json &Json::Bool(std::string_view key, bool value) { return Set(key, value ? "true" : "false"); }

Json &Json::Null(std::string_view key) { return Set(key, "null"); }

Json &Json::Member(std::string_view key, const Json &value) { return Set(key, value.Dump()); }

Json &Json::Push(const Json &value) {
  // Elements carry an empty name, which Dump skips for arrays.
  items_.emplace_back(std::string(), value.Dump());
  return *this;
}

Json &Json::PushString(std::string_view value) {
  items_.emplace_back(std::string(), JsonQuote(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out = array_ ? "[" : "{";
  bool first = true;
  for (const auto &[name, value] : items_) {
    if (!first) out += ",";
    first = false;
    // Names are quoted here, so keys that hold quotes or control characters still give valid JSON.
    if (!array_) out += JsonQuote(name) + ":";
    out += value;
  }
  return out + (array_ ? "]" : "}");
}

}  // namespace vexa::cli
