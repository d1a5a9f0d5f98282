// vexa info: what the library finds, and whether binding works.
#include <CLI/CLI.hpp>

#include <filesystem>

#include "commands.h"
#include "errors.h"
#include "module_choice.h"
#include "token.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// Whether the token holds the container record that formatting writes.
std::string ContainerState(const Report &report) {
  // Reads into a 10240-byte buffer. A result of -50 is reported as absent, and any other non-zero
  // result as unreadable, with its code.
  Bytes value(10240);
  auto length = static_cast<uint32_t>(value.size());
  const int32_t result = VEXA_ReadData(nullptr, "file_CSP", value.data(), &length);
  report.Trace("VEXA_ReadData -> " + std::to_string(result));
  if (result == -50) return "absent";
  if (result != 0) return "unreadable (code " + std::to_string(result) + ")";
  value.resize(length);
  // A record that is read back but fails IsContainerRecord is reported as unexpected content.
  return IsContainerRecord(value) ? "present" : "unexpected content";
}

// How the module came to be chosen.
std::string ModuleSource(const std::string &module) {
  // An explicit choice wins. Otherwise, equivalent compares the two directories after resolving
  // links and relative paths; an error, such as a missing directory, yields false and falls
  // through to LD_LIBRARY_PATH.
  if (!ChosenModule().empty()) return "chosen with --module or VEXA_MODULE";
  const std::filesystem::path library = LibraryPath();
  std::error_code error;
  if (std::filesystem::equivalent(std::filesystem::path(module).parent_path(),
                                  library.parent_path(), error)) {
    return "next to the library";
  }
  return "found on LD_LIBRARY_PATH";
}

void Info(Report &r) {
  Json &result = r.Result();
  const std::string library = LibraryPath();
  result.String("library", library);
  result.String("version", VEXA_VERSION);
  r.Say("library:          " + library + " (vexa_tk " VEXA_VERSION ")");
  // Binding makes a missing soft-token store: look before.
  const SoftTokenStore store = SoftTokenStorePath();
  std::error_code error;
  const bool storeExisted = std::filesystem::exists(store.file, error);
  Token token(r, false);
  // On failure, the result records bound as false and, if the library loaded a module, its path
  // and a warning, before the error is rethrown.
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
  const std::string module = ModulePath();
  // With an error_code, canonical returns an empty string instead of throwing when the path cannot
  // be resolved.
  const std::string resolved = std::filesystem::canonical(module, error).string();
  const std::string source = ModuleSource(module);
  result.String("module", module);
  result.String("module_resolved", resolved);
  result.String("module_source", source);
  result.Bool("bound", true);
  // The resolved target is shown beside the path only when the module was found rather than chosen
  // and resolves to a different path.
  r.Say("PKCS#11 module:   " +
        (ChosenModule().empty() && resolved != module ? module + " -> " + resolved : resolved) +
        " (" + source + ")");
  for (const std::string &skipped : SkippedModules(module)) r.Warn(skipped);
  // Store details are shown only for the shipped soft token; storeExisted, taken before binding,
  // tells a store made just now from one that was already there.
  if (IsShippedSoftToken(module)) {
    Json soft = Json::Object();
    soft.String("file", store.file).Bool("existed", storeExisted).String("from", store.source);
    result.Member("soft_token_store", soft);
    r.Say("soft-token store: " + store.file + " (from " + store.source + ")" +
          (storeExisted ? "" : ": made now, a fresh token"));
  } else {
    result.Null("soft_token_store");
  }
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
