// vexa codes: the library's result codes, what they mean and which exit
// code `vexa` gives them. The README's table is this command's --markdown.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

#include "commands.h"
#include "errors.h"

namespace vexa::cli {
namespace {

// Command-line filters: an absent code and an empty exportName each match every row, and format is
// one of the three layouts that the --format check allows.
struct CodesOptions {
  std::optional<int32_t> code;
  std::string exportName;
  std::string format = "text";
};

// The second export name may be empty, in which case only the first is shown; the markdown
// separator closes and reopens the code span, so two names render as two separate spans.
std::string Exports(const ResultCode &row, std::string_view separator) {
  std::string text(row.exports[0]);
  if (!row.exports[1].empty()) text += std::string(separator) + std::string(row.exports[1]);
  return text;
}

// Both filters must match, and a name matches either of the row's exports.
bool Selected(const ResultCode &row, const CodesOptions &o) {
  if (o.code && row.code != *o.code) return false;
  return o.exportName.empty() || row.exports[0] == o.exportName || row.exports[1] == o.exportName;
}

void Codes(Report &r, const CodesOptions &o) {
  std::string text;
  Json list = Json::Array();
  if (o.format == "markdown") {
    text = "| Code | Export | Failed step | `vexa` exit code |\n|---:|---|---|---:|\n";
  }
  for (const ResultCode &row : ResultCodes()) {
    if (!Selected(row, o)) continue;
    const std::string code = std::to_string(row.code);
    const std::string exit = std::to_string(static_cast<int>(row.exit));
    if (o.format == "markdown") {
      text += "| " + code + " | `" + Exports(row, "`, `") + "` | " + std::string(row.step) + " | " +
              exit + " |\n";
    } else if (o.format == "tsv") {
      // TSV writes one line per export name, so a row with two names yields two lines that share
      // the code, step and exit code.
      for (std::string_view name : row.exports) {
        if (name.empty()) continue;
        text += code + "\t" + std::string(name) + "\t" + std::string(row.step) + "\t" + exit +
                "\t" + std::string(row.what) + ": " + std::string(row.advice) + "\n";
      }
    } else {
      text += code + "  " + Exports(row, ", ") + ": " + std::string(row.step) + " (exit " + exit +
              ")\n      " + std::string(row.what) + ": " + std::string(row.advice) + "\n";
    }
    // The JSON entry is built for every selected row, whatever the text format, and it is the only
    // output when --json is given.
    Json entry = Json::Object();
    entry.Int("code", row.code);
    Json names = Json::Array();
    for (std::string_view name : row.exports) {
      if (!name.empty()) names.PushString(name);
    }
    entry.Member("exports", names)
        .String("step", row.step)
        .Int("exit_code", static_cast<int>(row.exit))
        .String("class", ExitName(row.exit))
        .String("message", std::string(row.what) + ": " + std::string(row.advice));
    list.Push(entry);
  }
  // Checked before the extra markdown row is added, so a filter that matches nothing ends in Usage
  // even for markdown.
  if (list.empty()) Usage("no result code matches");
  // The row for positive VEXA_Sign codes is not in ResultCodes(). It is appended to the markdown
  // table only when no code is given and the export filter is empty or names VEXA_Sign, and it
  // never appears in the text, TSV or JSON output.
  const bool signLogin = !o.code && (o.exportName.empty() || o.exportName == "VEXA_Sign");
  if (o.format == "markdown" && signLogin) {
    text +=
        "| >0 | `VEXA_Sign` | C_Login with the cached PIN: the module's result, unchanged | "
        "3, 4 or 1 |\n";
  }
  r.Result().Member("codes", list);
  // With --json, the text is not written, and the codes reach the user through the result only.
  if (!r.CommonOptions().json) r.Output(ToBytes(text), true);
}

}  // namespace

void AddCodesCommand(CLI::App &app, Context &context) {
  auto o = std::make_shared<CodesOptions>();
  CLI::App *codes = AddCommand(app, context, "", "codes",
                               "explain the library's result codes (all, or the one given)",
                               [o](Report &r) { Codes(r, *o); });
  // Optional and positional: when it is absent, every code is listed.
  codes->add_option("code", o->code, "a result code, for example -19");
  codes->add_option("--export", o->exportName, "only the codes of this export");
  codes->add_option("--format", o->format, "text, markdown (the README's table) or tsv")
      ->check(CLI::IsMember({"text", "markdown", "tsv"}))
      ->capture_default_str();
}

}  // namespace vexa::cli
