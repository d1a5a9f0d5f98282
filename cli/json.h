// A small JSON writer: ordered objects and arrays, serialised as built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::cli {

class Json {
 public:
  static Json Object() { return Json(false); }
  static Json Array() { return Json(true); }

  // Object members keep the order in which they are first set; setting a
  // key again replaces its value in place.
  Json &String(std::string_view key, std::string_view value);
  Json &Int(std::string_view key, int64_t value);
  Json &Bool(std::string_view key, bool value);
  Json &Null(std::string_view key);
  Json &Member(std::string_view key, const Json &value);

  // Array elements.
  Json &Push(const Json &value);
  Json &PushString(std::string_view value);

  bool empty() const { return items_.empty(); }
  std::string Dump() const;

 private:
  explicit Json(bool array) : array_(array) {}
  Json &Set(std::string_view key, std::string serialised);

  bool array_;
  std::vector<std::pair<std::string, std::string>> items_;
};

std::string JsonQuote(std::string_view text);

}  // namespace vexa::cli
