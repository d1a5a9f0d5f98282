// vexa: the command-line face of vexa_tk. It reaches the token only through
// the library's 25 exports.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "context.h"
#include "errors.h"
#include "json.h"
#include "module_choice.h"

namespace vexa::cli {
namespace {

constexpr const char *kFooter =
    R"(Exit codes: 0 success, 1 operation failed, 2 usage error, 3 PIN refused,
4 PIN locked, 5 no such key or object, 6 no token or module, 7 signature does not verify.
`vexa codes` explains the library's result codes; docs/cli.md describes every command.)";

bool WantsJson(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    // The raw argv is scanned before parsing, so errors raised before or during parsing can still
    // be reported as JSON. Nothing after "--" counts as an option.
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

void PrintJson(const Context &context, Report *report, const CliError *error) {
  Json top = Json::Object();
  top.String("command", context.command);
  top.Bool("ok", error == nullptr);
  // Every output carries command, ok, exit_code, result and error in this order; result is an
  // empty object when no report exists yet.
  top.Int("exit_code", static_cast<int>(error ? error->ExitCode() : Exit::kOk));
  top.Member("result", report ? report->Result() : Json::Object());
  if (error == nullptr) {
    top.Null("error");
  } else {
    Json detail = Json::Object();
    detail.String("class", ExitName(error->ExitCode()));
    detail.String("message", error->what());
    // export and code are written as null rather than left out when the error has no library code,
    // so readers can rely on the keys being there.
    if (error->HasCode()) {
      detail.String("export", error->ExportName());
      detail.Int("code", error->Code());
    } else {
      detail.Null("export");
      detail.Null("code");
    }
    top.Member("error", detail);
  }
  std::printf("%s\n", top.Dump().c_str());
}

int Main(int argc, char **argv) {
  // A value here is the exit code of a child run with the chosen module, and this process then
  // ends without parsing anything itself.
  if (const std::optional<int> exitCode = RunWithChosenModule(argc, argv)) return *exitCode;
  Context context;
  const bool json = WantsJson(argc, argv);
  try {
    // This runs before CLI11 parses argv, so a failure here is reported as JSON according to
    // WantsJson, not the parsed --json option.
    TakeSecretsFromArgv(argc, argv, context.pins);
  } catch (const CliError &error) {
    std::fprintf(stderr, "vexa: %s\n", error.what());
    if (json) PrintJson(context, nullptr, &error);
    return static_cast<int>(error.ExitCode());
  }

  CLI::App app("vexa: keys, signatures, data objects and PINs on a token, through vexa_tk", "vexa");
  app.set_version_flag("--version", "vexa " VEXA_VERSION " (vexa_tk " VEXA_VERSION ")");
  app.require_subcommand(1);
  app.footer(kFooter);
  AddReportOptions(app, context);
  AddInfoCommand(app, context);
  AddPinCommands(app, context);
  AddKeyCommands(app, context);
  AddRsaCommands(app, context);
  AddObjectCommands(app, context);
  AddTokenCommands(app, context);
  AddDemoCommand(app, context);
  AddCodesCommand(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // The parser checks what is required before what is unknown; a word it
    // did not understand explains more than the option it then missed.
    std::string message = e.what();
    if (const std::vector<std::string> unknown = app.remaining(true); !unknown.empty()) {
      message = "not understood: '" + unknown.front() + "'";
    }
    const CliError error(Exit::kUsage, message);
    std::fprintf(stderr, "vexa: %s\nRun with --help for more information.\n", message.c_str());
    if (json) PrintJson(context, nullptr, &error);
    return static_cast<int>(Exit::kUsage);
  }

  // This runs after parsing, because parsing is what fills context.options.
  context.pins.quiet = context.options.quiet;
  Report report(context.options);
  try {
    context.run(report);
    // Finish runs inside the try, so its failures are reported like those of any command.
    report.Finish();
  } catch (const CliError &error) {
    std::fprintf(stderr, "vexa: %s\n", error.what());
    // From here on the parsed --json option decides, not the earlier scan.
    if (context.options.json) PrintJson(context, &report, &error);
    return static_cast<int>(error.ExitCode());
  } catch (const std::exception &e) {
    // Any other standard exception is reported as an operation failure, with its text.
    const CliError error(Exit::kFailed, std::string("unexpected failure: ") + e.what());
    std::fprintf(stderr, "vexa: %s\n", error.what());
    if (context.options.json) PrintJson(context, &report, &error);
    return static_cast<int>(error.ExitCode());
  }
  if (context.options.json) PrintJson(context, &report, nullptr);
  return 0;
}

}  // namespace
}  // namespace vexa::cli

int main(int argc, char **argv) { return vexa::cli::Main(argc, argv); }
