// vexa info: what the library finds, and whether binding works.
#include <CLI/CLI.hpp>

#include <filesystem>

#include "commands.h"
#include "errors.h"
#include "token.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// Whether the token holds the container record that formatting writes.
std::string ContainerState(const Report &report) {
  Bytes value(10240);
  auto length = static_cast<uint32_t>(value.size());
  const int32_t result = VEXA_ReadData(nullptr, "file_CSP", value.data(), &length);
  report.Trace("VEXA_ReadData -> " + std::to_string(result));
  if (result == -50) return "absent";
  if (result != 0) return "unreadable (code " + std::to_string(result) + ")";
  value.resize(length);
  return IsContainerRecord(value) ? "present" : "unexpected content";
}

// A path, and what it links to when it is a symbolic link (another module
// put in place under the module's name, for instance).
std::string Described(const std::string &path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  const auto target = std::filesystem::canonical(path, error);
  return error ? path : path + " -> " + target.string();
}

void Info(Report &r) {
  Json &result = r.result();
  const std::string library = LibraryPath();
  result.String("library", library);
  result.String("version", VEXA_VERSION);
  r.Say("library:          " + library + " (vexa_tk " VEXA_VERSION ")");
  Token token(r, false);
  try {
    token.Rebind();
  } catch (const CliError &) {
    // The module may have loaded and then found no token: say which one.
    const std::string module = ModulePath();
    result.Bool("bound", false);
    if (module.empty()) {
      result.Null("module");
    } else {
      result.String("module", module);
      r.Warn("PKCS#11 module: " + module);
    }
    throw;
  }
  result.String("module", ModulePath());
  result.Bool("bound", true);
  r.Say("PKCS#11 module:   " + Described(ModulePath()));
  r.Say("binding:          works (VEXA_Initialize found a token)");
  uint8_t icsn[VEXA_ICSN_SIZE] = {};
  Check(r, "VEXA_GetICSN", VEXA_GetICSN(nullptr, icsn));
  result.String("serial", SerialText(icsn));
  result.String("serial_hex", ToHex(icsn));
  r.Say("serial number:    " + SerialText(icsn));
  const std::string container = ContainerState(r);
  result.String("container_record", container);
  r.Say("container record: " + container);
}

}  // namespace

void AddInfoCommand(CLI::App &app, Context &context) {
  AddCommand(app, context, "", "info",
             "show the library, the PKCS#11 module it binds, the token's serial number, and "
             "whether binding works",
             Info);
}

}  // namespace vexa::cli
