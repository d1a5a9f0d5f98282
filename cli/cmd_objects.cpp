// vexa data put | get, vexa cert put | get: labelled data objects, and
// certificates among them.
#include <CLI/CLI.hpp>

#include <memory>

#include "commands.h"
#include "errors.h"
#include "keys_pem.h"
#include "token.h"
#include "token_lock.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// The most that VEXA_ReadData reads back.
constexpr std::size_t kMaxData = 10240;

// The label of the container record that formatting writes.
constexpr const char *kContainerLabel = "file_CSP";

// Options filled by CLI11 for whichever object command runs. `label` is required through
// AddLabelled, `format` is read only by `cert get`, and `replace` only by the two put commands.
struct ObjectOptions {
  std::string label;
  std::string format = "pem";
  bool replace = false;
};

// VEXA_WriteData and VEXA_SetPublicKeyCert; VEXA_ReadData and
// VEXA_GetPublicKeyCert: the same shapes, the same use.
using WriteExport = int32_t (*)(VEXA_HANDLE, const char *, const uint8_t *, uint32_t);
using ReadExport = int32_t (*)(VEXA_HANDLE, const char *, uint8_t *, uint32_t *);

// The write result that Store handles itself instead of passing it to Check, so that the message
// can add what the label holds after the refusal.
constexpr int32_t kNotStored = -47;

// What the label holds after the token refused a new value (-47):
// VEXA_WriteData stores the earlier value again when it can.
std::string AfterRefusal(const Report &r, const std::string &label, const StoredObject &before) {
  StoredObject after;
  // A failed read-back goes into the returned text rather than propagating, so the caller still
  // throws the refusal error with this text inside it.
  try {
    after = ReadObject(r, label);
  } catch (const CliError &error) {
    return "what the label '" + label + "' holds now cannot be read: " + error.what();
  }
  // With no earlier object there is nothing to compare, so only presence after the refusal is
  // reported.
  if (!before.present) {
    return after.present ? "the label '" + label + "' holds an object now, which it did not before"
                         : "the label '" + label + "' holds no object, as before";
  }
  // The earlier object was present but is absent now; `readable` false on the earlier read is
  // reported as that object having been too long to read back.
  if (!after.present) {
    return std::string(
               "the earlier object is gone: the library could not store it again "
               "under '") +
           label + "'" + (before.readable ? "" : " (it was longer than 10240 bytes)");
  }
  // A kept value is claimed only when both reads produced bytes and they match byte for byte;
  // every other case falls through to the final message.
  if (before.readable && after.readable && before.value == after.value) {
    return "the earlier value is kept: the library stored it again under '" + label + "'";
  }
  return "the label '" + label + "' holds an object whose value vexa cannot match with the " +
         "earlier one";
}

// Writes `value` under the label. `guarded` objects (the container record,
// certificates) are replaced only with --replace.
void Store(Report &r, const ObjectOptions &o, const char *name, WriteExport write,
           const Bytes &value, const std::string &what, bool guarded) {
  // The lock lives for the whole function, so it covers the read of the earlier object and the
  // write together.
  const TokenLock lock(r);
  Token token(r);
  // The earlier object is read before writing for two uses: the `--replace` guard just below, and
  // the refusal report that AfterRefusal builds from it.
  const StoredObject before = ReadObject(r, o.label);
  // Unguarded labels are overwritten without asking; a guarded label is refused only when it
  // already holds an object.
  if (guarded && !o.replace && before.present) {
    Usage("an object is already stored under the label '" + o.label + "': `--replace` replaces it");
  }
  const int32_t result =
      write(nullptr, o.label.c_str(), value.data(), static_cast<uint32_t>(value.size()));
  // The trace records the raw -47 here because this path throws its own CliError instead of
  // calling Check.
  if (result == kNotStored) {
    r.Trace(std::string(name) + " -> " + std::to_string(result));
    throw CliError(Exit::kFailed,
                   "the token refused to store the new value (code -47); " +
                       AfterRefusal(r, o.label, before) +
                       ". Check the size of the data and the room left on the token",
                   name, result);
  }
  Check(r, name, result);
  r.Result().String("label", o.label);
  r.Result().Int("length", static_cast<int64_t>(value.size()));
  r.Say("stored " + std::to_string(value.size()) + " bytes of " + what + " under '" + o.label +
        "'");
}

// The export receives `room` as the buffer size and replaces `length` with the stored size, and
// the buffer is trimmed to that. For example, room 10240 and a 956-byte object give length 956, so
// value shrinks to 956 bytes.
Bytes Load(Report &r, const ObjectOptions &o, const char *name, ReadExport read, std::size_t room) {
  Token token(r);
  Bytes value(room);
  auto length = static_cast<uint32_t>(value.size());
  Check(r, name, read(nullptr, o.label.c_str(), value.data(), &length));
  value.resize(length);
  r.Result().String("label", o.label);
  return value;
}

void PutData(Report &r, const Context &context, const ObjectOptions &o) {
  // The exact label match against the container label makes it the only data label that needs
  // `--replace`; any other spelling or case is unguarded.
  Store(r, o, "VEXA_WriteData", VEXA_WriteData, ReadCommandInput(context, kMaxData), "data",
        o.label == kContainerLabel);
}

void GetData(Report &r, const ObjectOptions &o) {
  r.Output(Load(r, o, "VEXA_ReadData", VEXA_ReadData, kMaxData));
}

void PutCert(Report &r, const Context &context, const ObjectOptions &o) {
  // The input is converted to DER before the size check, so a PEM certificate is measured by its
  // DER length, not by its text length.
  const Bytes der = CertificateToDer(ReadCommandInput(context), InputName(context));
  // A certificate larger than the buffer could still be written, but `cert get` reads at most this
  // many bytes, so it is refused before any token call.
  if (der.size() > VEXA_CERTIFICATE_BUFFER_SIZE) {
    Usage("the certificate takes " + std::to_string(der.size()) +
          " bytes in DER; `vexa cert get` reads at most 2000 (store it with `vexa data put`)");
  }
  // Certificates are always guarded: an occupied label needs `--replace`.
  Store(r, o, "VEXA_SetPublicKeyCert", VEXA_SetPublicKeyCert, der, "DER certificate", true);
}

void GetCert(Report &r, const ObjectOptions &o) {
  Bytes der =
      Load(r, o, "VEXA_GetPublicKeyCert", VEXA_GetPublicKeyCert, VEXA_CERTIFICATE_BUFFER_SIZE);
  r.Result().String("format", o.format);
  // `--format` admits only pem or der, so the else branch writes the DER bytes exactly as the
  // token returned them.
  if (o.format == "pem") {
    r.Output(CertificateToPem(der), true);
  } else {
    r.Output(std::move(der));
  }
}

// Adds a command that requires `--label`, bound to the shared options, so none of the four
// commands can run without a label.
CLI::App *AddLabelled(CLI::App &group, Context &context, const std::shared_ptr<ObjectOptions> &o,
                      const std::string &path, const std::string &name,
                      const std::string &description, std::function<void(Report &)> run) {
  CLI::App *command = AddCommand(group, context, path, name, description, std::move(run));
  command->add_option("--label", o->label, "the object's label (case matters)")
      ->type_name("LABEL")
      ->required();
  return command;
}

}  // namespace

void AddObjectCommands(CLI::App &app, Context &context) {
  // One ObjectOptions serves all four commands. Each run lambda holds the shared_ptr, which keeps
  // the object alive after this function returns.
  auto o = std::make_shared<ObjectOptions>();

  CLI::App *data = app.add_subcommand("data", "store and read labelled data objects");
  data->require_subcommand(1);
  CLI::App *put = AddLabelled(*data, context, o, "data", "put",
                              "store data (at most 10240 bytes) under a label, replacing what "
                              "was there",
                              [&context, o](Report &r) { PutData(r, context, *o); });
  AddInOption(*put, context, "the data");
  // `cert put` binds the same `replace` field below, so the flag reaches Store from either
  // command.
  put->add_flag("--replace", o->replace,
                "replace the container record \"file_CSP\" (other labels are replaced "
                "without it)");
  CLI::App *get =
      AddLabelled(*data, context, o, "data", "get",
                  "read the data stored under a label (\"file_CSP\" always gives 956 bytes)",
                  [o](Report &r) { GetData(r, *o); });
  AddOutOptions(*get, context, "where to write the data");

  CLI::App *cert = app.add_subcommand("cert", "store and read certificates");
  cert->require_subcommand(1);
  CLI::App *certPut = AddLabelled(*cert, context, o, "cert", "put",
                                  "store an X.509 certificate (PEM or DER in, stored as DER)",
                                  [&context, o](Report &r) { PutCert(r, context, *o); });
  AddInOption(*certPut, context, "the certificate");
  certPut->add_flag("--replace", o->replace,
                    "replace what the label holds (without it, a taken label is refused)");
  CLI::App *certGet = AddLabelled(*cert, context, o, "cert", "get",
                                  "read a certificate (at most 2000 bytes), as PEM or DER",
                                  [o](Report &r) { GetCert(r, *o); });
  certGet->add_option("--format", o->format, "pem or der")
      ->check(CLI::IsMember({"pem", "der"}))
      ->capture_default_str();
  AddOutOptions(*certGet, context, "where to write the certificate");
}

}  // namespace vexa::cli
