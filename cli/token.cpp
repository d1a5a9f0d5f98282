/*
 * Binds the library to its PKCS#11 module and wraps the library's exports for the commands.
 * Token's constructor or Rebind calls VEXA_Initialize, and once bound the destructor calls
 * VEXA_Finalize. Check traces each export's result and turns a nonzero one into ResultError, while
 * KeyPairExists and ReadObject take some nonzero results as answers. ModulePath and LibraryPath
 * find the loaded module and library in the process's own list of loaded objects.
 */
#include "token.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "errors.h"
#include "module_choice.h"
#include "store_refusal.h"
#include "vexa_tk.h"

namespace vexa::cli {

// Each result is traced before it can throw, so a failing call still shows in the trace.
void Check(const Report &report, std::string_view exportName, int32_t result) {
  report.Trace(std::string(exportName) + " -> " + std::to_string(result));
  if (result != 0) throw ResultError(exportName, result);
}

namespace {

// VEXA_Initialize could load no module; the module's C_Initialize failed.
constexpr int32_t kNoModule = -1;
constexpr int32_t kInitializeFailed = -2;

}  // namespace

Token::Token(const Report &report, bool bind) : report_(report) {
  if (bind) Rebind();
}

Token::~Token() {
  if (bound_) {
    const int32_t result = VEXA_Finalize();
    report_.Trace("VEXA_Finalize -> " + std::to_string(result));
  }
}

void Token::Rebind() {
  VEXA_HANDLE handle = nullptr;
  const int32_t result = VEXA_Initialize(&handle);
  // A failed VEXA_Initialize may leave the module loaded; finalising it
  // then is harmless, so the destructor does it either way.
  bound_ = true;
  if (result == kNoModule) {
    report_.Trace("VEXA_Initialize -> " + std::to_string(result));
    const CliError error = ResultError("VEXA_Initialize", result);
    // The diagnosis is appended to ResultError's text, and its exit code, export name and result
    // code are kept.
    throw CliError(error.ExitCode(), std::string(error.what()) + "." + ModuleLoadDiagnosis(),
                   error.ExportName(), error.Code());
  }
  // Only with the shipped soft token is -2 explained as a refused store; -2 from another module
  // goes on to Check.
  if (result == kInitializeFailed && IsShippedSoftToken(ModulePath())) {
    report_.Trace("VEXA_Initialize -> " + std::to_string(result));
    throw CliError(Exit::kNoToken, StoreRefusal(), "VEXA_Initialize", result);
  }
  Check(report_, "VEXA_Initialize", result);
  // The loader passes over a module it cannot open and may find another.
  const std::string chosen = ChosenModule();
  std::error_code ignored;
  // The error_code form of equivalent returns false when either path cannot be examined, so an
  // empty or missing ModulePath also counts as a mismatch.
  if (!chosen.empty() && !std::filesystem::equivalent(ModulePath(), chosen, ignored)) {
    throw CliError(Exit::kNoToken, "the library bound '" + ModulePath() + "', not the module '" +
                                       chosen + "' given with --module or VEXA_MODULE");
  }
}

void LogIn(const Report &report, const Secret &pin) {
  // The length is checked first, so a PIN that no token takes never reaches VEXA_VerifyPin.
  CheckPinLength(pin, PinRole::kUser);
  Check(report, "VEXA_VerifyPin", VEXA_VerifyPin(nullptr, 0, pin.data(), pin.size()));
}

void LogIn(const Report &report, PinOptions &pins) {
  const Secret pin = ReadPin(pins, PinRole::kUser);
  LogIn(report, pin);
}

PublicKeyRecord TokenPublicKey(const Report &report, const std::string &id) {
  PublicKeyRecord record{};
  Check(report, "VEXA_GetPublicKey", VEXA_GetPublicKey(nullptr, id.c_str(), 0, record.data()));
  return record;
}

namespace {

// The results that say whether VEXA_GetPublicKey and VEXA_ReadData found
// what they looked for: a key pair whose public half cannot be read (not
// 1024 bits) and a value over VEXA_READ_DATA_MAX bytes are there all the
// same.
constexpr int32_t kNoKeyPair = -7;
constexpr int32_t kKeyUnreadable = -8;
constexpr int32_t kNoObject = -50;
constexpr int32_t kObjectTooLong = -60;

}  // namespace

bool KeyPairExists(const Report &report, const std::string &id) {
  PublicKeyRecord record{};
  const int32_t result = VEXA_GetPublicKey(nullptr, id.c_str(), 0, record.data());
  report.Trace("VEXA_GetPublicKey -> " + std::to_string(result) + " (is the identifier taken?)");
  if (result == kNoKeyPair) return false;
  // 0 or kKeyUnreadable means a key pair holds the identifier; any other error is thrown.
  if (result == 0 || result == kKeyUnreadable) return true;
  throw ResultError("VEXA_GetPublicKey", result);
}

StoredObject ReadObject(const Report &report, const std::string &label) {
  StoredObject object;
  object.value.resize(VEXA_READ_DATA_MAX);
  // length goes in as the size of the buffer and comes back as the length of the value.
  auto length = static_cast<uint32_t>(object.value.size());
  const int32_t result = VEXA_ReadData(nullptr, label.c_str(), object.value.data(), &length);
  report.Trace("VEXA_ReadData -> " + std::to_string(result) + " (what does the label hold?)");
  if (result != 0 && result != kNoObject && result != kObjectTooLong) {
    throw ResultError("VEXA_ReadData", result);
  }
  // Example: an over-long value gives present true, readable false and an empty value; a missing
  // label gives present and readable both false.
  object.present = result != kNoObject;
  object.readable = result == 0;
  object.value.resize(object.readable ? length : 0);
  return object;
}

std::string SerialText(const uint8_t (&icsn)[VEXA_ICSN_SIZE]) {
  std::string text(reinterpret_cast<const char *>(icsn), VEXA_ICSN_SIZE);
  // Trailing spaces are cut. For an all-space serial, find_last_not_of gives npos, and npos + 1
  // wraps to 0, so the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool IsContainerRecord(std::span<const uint8_t> value) {
  static constexpr uint8_t kMagic[] = {0xA4, 0xA3, 0xA2, 0xA1};
  // The value must have the exact record size, and its first four bytes must equal kMagic.
  return value.size() == VEXA_CSP_CONTAINER_RECORD_SIZE &&
         std::equal(std::begin(kMagic), std::end(kMagic), value.begin());
}

std::string LibraryPath() {
  Dl_info info{};
  // dladdr names the shared object that contains VEXA_Initialize, which is the library itself; the
  // result is empty when it cannot tell.
  if (dladdr(reinterpret_cast<void *>(&VEXA_Initialize), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  return std::filesystem::path(info.dli_fname).lexically_normal().string();
}

std::string ModulePath() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info *info, std::size_t, void *data) {
        const std::string_view path = info->dlpi_name;
        // The same name that kModuleFile holds, with a leading slash, so only a file of exactly
        // that name in some folder matches, not one whose name merely ends the same way.
        const std::string_view name = "/norvalep11v211.dll";
        if (path.size() >= name.size() && path.substr(path.size() - name.size()) == name) {
          *static_cast<std::string *>(data) =
              std::filesystem::path(path).lexically_normal().string();
          // Returning 1 stops the walk at the first match, so only the first one listed is
          // reported; found stays empty when no such module is loaded.
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

}  // namespace vexa::cli
