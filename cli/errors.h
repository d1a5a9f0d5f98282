// The one table of the library's result codes, the exit codes of `vexa`,
// and the error that carries both to main().
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa::cli {

// What the process reports to its caller. Scripts rely on these numbers.
enum class Exit : int {
  kOk = 0,
  kFailed = 1,        // the operation failed for another reason
  kUsage = 2,         // wrong arguments, unreadable input, missing PIN source
  kPinRefused = 3,    // the token refused the PIN (wrong, or locked: see below)
  kPinLocked = 4,     // the token said explicitly that the PIN is locked
  kNotFound = 5,      // no key or object with that identifier or label
  kNoToken = 6,       // no PKCS#11 module, no token, or no personalisation library
  kBadSignature = 7,  // the signature does not verify
};

// A short stable name for each exit code: the "class" of a JSON error.
std::string_view ExitName(Exit exit);

// One row of the result-code table: a code that one or two exports return,
// the step that produced it, how `vexa` classes it and what it tells the user.
struct ResultCode {
  int32_t code;
  std::string_view exports[2];  // the second is empty unless a delegate shares the row
  std::string_view step;        // the failed step, as the library documents it
  Exit exit;
  std::string_view what;    // what failed, in words
  std::string_view advice;  // what to do about it
};

std::span<const ResultCode> ResultCodes();

// The row for `code` returned by `exportName`, or nullptr.
const ResultCode *FindResultCode(std::string_view exportName, int32_t code);

// Raised wherever a command cannot go on. main() prints `message`, puts the
// rest into the JSON error object, and exits with `exit`.
class CliError : public std::runtime_error {
 public:
  CliError(Exit exit, std::string message);
  CliError(Exit exit, std::string message, std::string exportName, int32_t code);

  Exit ExitCode() const { return exit_; }
  bool HasCode() const { return hasCode_; }
  const std::string &ExportName() const { return exportName_; }
  int32_t Code() const { return code_; }

 private:
  Exit exit_;
  bool hasCode_ = false;
  std::string exportName_;
  int32_t code_ = 0;
};

// The error for a non-zero result of an export: the sentence from the
// table ("the PIN was refused by the token (code -19): check the PIN; ..."),
// or an honest fallback for a code the table does not know.
CliError ResultError(std::string_view exportName, int32_t code);

// Shorthands for the errors that do not come from the library.
[[noreturn]] void Usage(std::string message);
[[noreturn]] void Fail(std::string message);

}  // namespace vexa::cli
