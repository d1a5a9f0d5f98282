// The call journal: one text line for every call through the function list,
// in the grammar documented in core/module_control.h. CallLine builds one
// line; Journal keeps the lines.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "binding/pkcs11.h"

namespace vexa::modules {

// null, "text" for printable ASCII without '"' and '\\', else 0x and
// lowercase hex.
std::string ByteString(const void *data, CK_ULONG length);

class CallLine {
 public:
  explicit CallLine(const char *function) : text_(function) { text_ += '('; }

  CallLine &Text(const char *name, const std::string &value);
  CallLine &Number(const char *name, CK_ULONG value);
  CallLine &Flags(const char *name, CK_FLAGS value);
  CallLine &Flag(const char *name, CK_BBOOL value);
  // buf or null.
  CallLine &Pointer(const char *name, const void *pointer);
  // name[len]=VALUE.
  CallLine &Bytes(const char *name, const void *data, CK_ULONG length);
  // An output buffer and its room: name=buf|null, room=N|null.
  CallLine &Room(const char *name, const void *buffer, const CK_ULONG *room);
  // mechanism=NAME, param[len]=VALUE (or mechanism=null).
  CallLine &Mechanism(const CK_MECHANISM *mechanism);
  // name=[ATTR[len]=VALUE, ...]; `request` shows each value as buf or null.
  CallLine &Template(const char *name, const CK_ATTRIBUTE *attributes, CK_ULONG count,
                     bool request = false);

  // Outputs, printed after the result.
  CallLine &Output(const char *name, const std::string &value);
  CallLine &OutputNumber(const char *name, CK_ULONG value);

  std::string Finish(CK_RV result) const;

 private:
  void Separate();

  std::string text_;
  std::string outputs_;
  bool first_ = true;
};

class Journal {
 public:
  // Lines and characters kept at most, so that a long-running process does
  // not grow without bound; the oldest lines go first.
  static constexpr std::size_t kMaxLines = 100000;
  static constexpr std::size_t kMaxCharacters = 16u << 20;

  // Is it on? The calls build and add their lines only then.
  bool On() const { return on_; }
  // Switching it off also clears it.
  void SwitchOn(bool on);

  void Add(std::string line);
  std::size_t Size() const { return lines_.size(); }
  const std::string *Entry(std::size_t index) const;
  void Clear();

 private:
  void DropOldest();

  std::deque<std::string> lines_;
  std::size_t characters_ = 0;
  bool on_ = true;
};

}  // namespace vexa::modules
