// What every command shares: the common options, the report that carries a
// command's results to the terminal, a file or JSON, and the registration
// of commands with the parser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io.h"
#include "json.h"
#include "pins.h"

namespace CLI {
class App;
}

namespace vexa::cli {

struct Options {
  std::string in;
  std::string out;
  bool hex = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  std::string module;  // --module: acted on before parsing (module_choice.h)
};

// Collects what a command produces and delivers it when the command ends:
// its product (bytes or text) to --out, standard output or the JSON object,
// and its lines for people to standard output (standard error when the
// product goes to standard output).
class Report {
 public:
  explicit Report(const Options &options) : options_(options) {}

  const Options &CommonOptions() const { return options_; }
  Json &Result() { return result_; }

  void Say(std::string line) { lines_.push_back(std::move(line)); }
  // Printed at once: progress on standard output, warnings and -v traces
  // on standard error. Never in JSON mode's standard output.
  void Progress(const std::string &line) const;
  void Warn(const std::string &line) const;
  void Trace(const std::string &line) const;

  // The command's product. Text (PEM) is never turned into hex.
  void Output(Bytes bytes, bool text = false);

  void Finish();

 private:
  const Options &options_;
  Json result_ = Json::Object();
  std::vector<std::string> lines_;
  std::optional<Bytes> output_;
  bool outputIsText_ = false;
};

struct Context {
  Options options;
  PinOptions pins;
  std::string command;                // "key public"
  std::function<void(Report &)> run;  // the selected command
};

// Adds a command that the parser selects by name; `run` does its work.
CLI::App *AddCommand(CLI::App &parent, Context &context, const std::string &path,
                     const std::string &name, const std::string &description,
                     std::function<void(Report &)> run);

// --json, -q/--quiet, -v/--verbose: on every command.
void AddReportOptions(CLI::App &command, Context &context);
// -i/--in, -o/--out, --hex.
void AddInOption(CLI::App &command, Context &context, const std::string &what);
void AddOutOptions(CLI::App &command, Context &context, const std::string &what);

// The input of the command: --in, or standard input. Refuses standard
// input when the PINs come from there.
Bytes ReadCommandInput(const Context &context, std::size_t limit = 1 << 20);
// The same input's path ("" or "-" for standard input) after that check,
// for a command that reads it piece by piece.
const std::string &CommandInputPath(const Context &context);

// The name of the input for messages.
std::string InputName(const Context &context);

}  // namespace vexa::cli
