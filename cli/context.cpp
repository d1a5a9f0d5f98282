/*
 * Holds the shared machinery behind each command. AddCommand registers a subcommand whose parser
 * callback only records the command's full name and its run function in the shared Context, so the
 * caller runs the work after parsing. The option helpers bind CLI11 flags and options straight to
 * the fields of that Context's Options. A Report collects result lines and one product while a
 * command runs. Finish then sends the product to a file, standard output or the JSON result, and
 * prints the buffered lines.
 */
#include "context.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "errors.h"

namespace vexa::cli {

// Unlike Say, this prints at once and flushes, so the line appears before whatever slow step
// follows. It is silent under --json as well as --quiet.
void Report::Progress(const std::string &line) const {
  if (options_.json || options_.quiet) return;
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Goes to standard error, so it still prints under --json; only --quiet silences it.
void Report::Warn(const std::string &line) const {
  if (!options_.quiet) std::fprintf(stderr, "vexa: %s\n", line.c_str());
}

// Depends on --verbose alone, so -q -v still prints traces to standard error.
void Report::Trace(const std::string &line) const {
  if (options_.verbose) std::fprintf(stderr, "vexa: %s\n", line.c_str());
}

// A later call replaces the earlier product, so only the last one reaches Finish.
void Report::Output(Bytes bytes, bool text) {
  output_ = std::move(bytes);
  outputIsText_ = text;
}

// Picks one destination for the product: a named --out file, the JSON "output" object, or standard
// output. Example: 128 binary bytes, no --out, no --hex, standard output a terminal. asHex becomes
// true, a warning is printed, and 256 hex characters plus a newline are written. The buffered
// lines then go to standard error.
void Report::Finish() {
  bool productOnStdout = false;
  if (output_) {
    const Bytes &bytes = *output_;
    Json output = Json::Object();
    output.Int("length", static_cast<int64_t>(bytes.size()));
    // The "written" line is appended to lines_ here, so it prints after the command's own Say
    // lines.
    if (!IsStdio(options_.out)) {
      WriteOutput(options_.out, bytes);
      output.String("file", options_.out);
      // Every command reports a written file alike, after its own lines.
      lines_.push_back("wrote " + std::to_string(bytes.size()) + " bytes to '" + options_.out +
                       "'");
    } else if (options_.json) {
      if (outputIsText_) {
        output.String("text", AsText(bytes));
      } else {
        output.String("hex", ToHex(bytes));
      }
    } else {
      productOnStdout = true;
      const bool asHex = !outputIsText_ && (options_.hex || StdoutIsTerminal());
      // The warning appears only when hex was chosen for the terminal; an explicit --hex gives no
      // warning.
      if (asHex && !options_.hex) {
        Warn("binary output shown as hex on a terminal; use --out FILE or a pipe for the bytes");
      }
      WriteOutput(options_.out, asHex ? ToBytes(ToHex(bytes) + "\n") : bytes);
    }
    // Every branch records at least the length. The file branch adds the path, and the JSON branch
    // adds text or hex.
    result_.Member("output", output);
  }
  if (options_.json || options_.quiet) return;
  // When the product is on standard output, the lines for people move to standard error so a pipe
  // receives only the product.
  std::FILE *stream = productOnStdout ? stderr : stdout;
  for (const std::string &line : lines_) std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

// The Context is captured by reference, so it must outlive the parser. The full name joins path
// and name, e.g. path "key" and name "public" give "key public"; an empty path gives the bare
// name.
CLI::App *AddCommand(CLI::App &parent, Context &context, const std::string &path,
                     const std::string &name, const std::string &description,
                     std::function<void(Report &)> run) {
  CLI::App *command = parent.add_subcommand(name, description);
  const std::string full = path.empty() ? name : path + " " + name;
  // The lambda owns run and copies it into context.run each time the parser selects this command.
  command->callback([&context, full, run = std::move(run)] {
    context.command = full;
    context.run = run;
  });
  // Every command gets its own --json, -q, -v and --module, all bound to the same Options fields.
  AddReportOptions(*command, context);
  return command;
}

void AddReportOptions(CLI::App &command, Context &context) {
  Options &o = context.options;
  command.add_flag("--json", o.json, "print one JSON object with the result (see docs/cli.md)")
      ->group("Output");
  command.add_flag("-q,--quiet", o.quiet, "print nothing but the product and errors")
      ->group("Output");
  command.add_flag("-v,--verbose", o.verbose, "trace every library call and its result")
      ->group("Output");
  command
      .add_option("--module", o.module,
                  "bind this PKCS#11 module instead of the one the library finds (also "
                  "VEXA_MODULE)")
      ->type_name("PATH")
      ->group("Module");
}

void AddInOption(CLI::App &command, Context &context, const std::string &what) {
  command.add_option("-i,--in", context.options.in, what + " (default: standard input)")
      ->type_name("FILE")
      ->group("Input and output");
}

void AddOutOptions(CLI::App &command, Context &context, const std::string &what) {
  command.add_option("-o,--out", context.options.out, what + " (default: standard output)")
      ->type_name("FILE")
      ->group("Input and output");
  command.add_flag("--hex", context.options.hex, "write binary output as hexadecimal text")
      ->group("Input and output");
}

std::string InputName(const Context &context) {
  return IsStdio(context.options.in) ? "standard input" : "'" + context.options.in + "'";
}

// Usage throws, so this returns only when standard input is not already claimed by --pin-stdin or
// --key-stdin. The PIN check comes first.
const std::string &CommandInputPath(const Context &context) {
  if (IsStdio(context.options.in) && context.pins.fromStdin) {
    Usage("--pin-stdin takes standard input for the PINs: give the data with --in FILE");
  }
  if (IsStdio(context.options.in) && context.pins.keyFromStdin) {
    Usage("--key-stdin takes standard input for the key: give the data with --in FILE");
  }
  return context.options.in;
}

// The limit defaults to 1 << 20 bytes (1 MiB) and is passed through to ReadInput.
Bytes ReadCommandInput(const Context &context, std::size_t limit) {
  return ReadInput(CommandInputPath(context), limit);
}

}  // namespace vexa::cli
