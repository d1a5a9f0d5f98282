/*
 * Parses the run's command-line choices into file-level state and, for each test, prepares a token
 * of the chosen module in a temporary folder. ChooseRun fills in the module and tool paths,
 * RunsModule and ExpectationsFor read them back, and the FreshToken constructor either points the
 * module at a new store through environment variables or runs an external tool that initialises
 * one. Setup failures are recorded in problem_ instead of being thrown, and the destructor removes
 * the folder. The environment is set in this process, so a FreshToken must exist before the module
 * is initialised.
 */
#include "fresh_token.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char **environ;

namespace vexa::test {

namespace {

// Each row follows the field order of ModuleExpectations: name, the session-key encrypt and
// decrypt codes, PIN locking, serial shape, refusal of created objects, kept refused objects and
// the format result.
const ModuleExpectations kSoftHsm2 = {"softhsm2",       -60,   -64,  false,
                                      "^[0-9a-f]{16}$", false, true, 0};
const ModuleExpectations kSoftToken = {"softtoken",          0,     0,     true,
                                       "^[0-9A-F]{12} {4}$", false, false, 0};
const ModuleExpectations kOpenCryptoki = {"opencryptoki", -60,   -64,   true,
                                          "^123 {13}$",   false, false, -8};
const ModuleExpectations kTpm2 = {"tpm2", -60, -64, false, "^0{16}$", true, false, -8};
constexpr InteropModule kModules[] = {InteropModule::kSoftHsm2, InteropModule::kSoftToken,
                                      InteropModule::kOpenCryptoki, InteropModule::kTpm2};

// The run's choice.
bool chosen = false;
// RunsModule reads this even when chosen is false, so this default only fills the out parameter.
InteropModule chosenModule = InteropModule::kSoftToken;
std::string softHsm2Util = "softhsm2-util";
std::string openCryptokiScript = "scripts/opencryptoki";
std::string tpm2State;

std::string Text(const std::filesystem::path &file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program` with `arguments`, its output into `log`; true when it
// exits with 0.
bool Run(const std::string &program, std::vector<std::string> arguments,
         const std::filesystem::path &log) {
  // The program's name becomes argv[0]; arguments is a copy, so the caller's vector is unchanged,
  // and argv points into that copy until the spawn returns.
  arguments.insert(arguments.begin(), program);
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The log is opened as the child's standard output, and standard error is then made a copy of
  // it; the dup2 must follow the open so that both streams reach the log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  // posix_spawnp searches PATH when the program has no slash, which is how the default
  // softhsm2-util is found.
  const int spawned =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // False when the spawn failed, the child was killed by a signal, or it exited with anything but
  // 0.
  return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

bool ChooseRun(const char *argument) {
  const std::string text = argument;
  const std::string module = "--module=";
  const std::string util = "--softhsm2-util=";
  const std::string script = "--opencryptoki-script=";
  // Each prefix test is a starts-with check; a repeated option replaces the earlier value.
  if (text.rfind(util, 0) == 0) {
    softHsm2Util = text.substr(util.size());
    return true;
  }
  if (text.rfind(script, 0) == 0) {
    openCryptokiScript = text.substr(script.size());
    return true;
  }
  const std::string state = "--tpm2-state=";
  if (text.rfind(state, 0) == 0) {
    tpm2State = text.substr(state.size());
    return true;
  }
  // A --module= whose name matches no expectation row is rejected like any unknown argument; a
  // later valid --module= replaces an earlier one.
  if (text.rfind(module, 0) != 0) return false;
  const std::string name = text.substr(module.size());
  for (const InteropModule candidate : kModules) {
    if (name == ExpectationsFor(candidate).name) {
      chosenModule = candidate;
      chosen = true;
      return true;
    }
  }
  return false;
}

bool RunsModule(InteropModule &module) {
  module = chosenModule;
  return chosen;
}

const ModuleExpectations &ExpectationsFor(InteropModule module) {
  // kSoftToken, and any value outside the enumeration, falls through to the soft token's row.
  switch (module) {
    case InteropModule::kSoftHsm2:
      return kSoftHsm2;
    case InteropModule::kOpenCryptoki:
      return kOpenCryptoki;
    case InteropModule::kTpm2:
      return kTpm2;
    case InteropModule::kSoftToken:
      break;
  }
  return kSoftToken;
}

FreshToken::FreshToken(InteropModule module) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexa_interop_XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created folder's
  // path; on failure folder_ stays empty and the destructor has nothing to remove.
  if (mkdtemp(pattern.data()) == nullptr) {
    problem_ = "no temporary folder: " + std::string(std::strerror(errno));
    return;
  }
  folder_ = pattern;
  if (module == InteropModule::kSoftToken) {
    // A store folder without a store: the module makes a fresh one, its PIN
    // records with the fewest iterations the module takes (the module's
    // own tests check the full figure).
    setenv("VEXA_SOFTTOKEN_DIR", folder_.c_str(), 1);
    setenv("VEXA_SOFTTOKEN_KDF_ITERATIONS", "1000", 1);
    return;
  }
  if (module == InteropModule::kOpenCryptoki) {
    MakeOpenCryptokiToken();
    return;
  }
  if (module == InteropModule::kTpm2) {
    MakeTpm2Token();
    return;
  }
  MakeSoftHsm2Token();
}

FreshToken::~FreshToken() {
  // The error code makes a failed removal be ignored instead of throwing from the destructor.
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void FreshToken::MakeSoftHsm2Token() {
  const std::filesystem::path tokens = folder_ / "tokens";
  const std::filesystem::path config = folder_ / "softhsm2.conf";
  std::filesystem::create_directory(tokens);
  std::ofstream(config) << "directories.tokendir = " << tokens.string()
                        << "\nobjectstore.backend = file\nlog.level = ERROR\n"
                           "slots.removable = false\n";
  setenv("SOFTHSM2_CONF", config.c_str(), 1);

  const std::filesystem::path log = folder_ / "softhsm2-util.log";
  // Initialises slot 0 with the label and PINs the tests later log in with; on failure the tool's
  // log text goes into problem_.
  if (!Run(softHsm2Util,
           {"--init-token", "--slot", "0", "--label", kTokenLabel, "--so-pin", kOfficerPin, "--pin",
            kUserPin},
           log)) {
    problem_ = softHsm2Util + " --init-token failed: " + Text(log);
  }
}

// The machine's one openCryptoki token, wiped and initialised again with
// the daemon restarted; the folder only holds the script's log.
void FreshToken::MakeOpenCryptokiToken() {
  const std::filesystem::path log = folder_ / "opencryptoki.log";
  if (!Run(openCryptokiScript, {"reset"}, log)) {
    problem_ = openCryptokiScript + " reset failed: " + Text(log);
  }
}

// A copy of the store made when the TPM was started: the token's objects
// live in it (wrapped by the TPM), so a copy is a fresh token. The module
// reaches the TPM through the resource manager on the bus of the state
// folder.
void FreshToken::MakeTpm2Token() {
  const std::filesystem::path state = tpm2State;
  const std::filesystem::path store = folder_ / "store";
  std::error_code failed;
  std::filesystem::copy(state / "store", store, std::filesystem::copy_options::recursive, failed);
  // An empty --tpm2-state or a failed recursive copy leaves no usable store, so the problem names
  // the folder and the copy's error.
  if (tpm2State.empty() || failed) {
    problem_ = "no copy of the tpm2 store in '" + tpm2State + "': " + failed.message();
    return;
  }
  // These are set only after a successful copy: the store, a TCTI through the resource manager
  // over the session bus, and that bus's socket inside the state folder.
  setenv("TPM2_PKCS11_STORE", store.c_str(), 1);
  setenv("TPM2_PKCS11_TCTI", "tabrmd:bus_type=session", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (state / "bus").string()).c_str(), 1);
}

}  // namespace vexa::test
