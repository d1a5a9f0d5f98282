/*
 * Lets one run of vexa use a chosen PKCS#11 module, and explains which module the loader will
 * find. When --module or VEXA_MODULE names a file, RunWithChosenModule links it into a new private
 * folder and runs the program again with that folder first on LD_LIBRARY_PATH. The child
 * recognises itself by VEXA_MODULE_FOLDER and carries on normally. The parent waits, forwards
 * termination signals, removes the folder and passes on the child's outcome. ModuleCandidates
 * lists the folders the loader searches, in order, and ModuleLoadDiagnosis and SkippedModules
 * report on them.
 */
#include "module_choice.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pins.h"
#include "token.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// Set for the process that `--module` starts: the private folder, and the
// module it was started to bind.
constexpr const char *kFolderVariable = "VEXA_MODULE_FOLDER";
constexpr const char *kChosenVariable = "VEXA_MODULE_CHOSEN";

std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The value of --module in argv (before "--"), else VEXA_MODULE.
std::string RequestedModule(int argc, char **argv) {
  const std::string_view option = "--module";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    // A "--module" given as the last argument has no value and is skipped. The first occurrence
    // wins, and "--module=/x/m.so" gives "/x/m.so".
    if (arg == option && i + 1 < argc) return argv[i + 1];
    if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=') {
      return std::string(arg.substr(option.size() + 1));
    }
  }
  return Environment("VEXA_MODULE");
}

// The child whose end the parent waits for; signals meant for vexa go on to it.
pid_t forwardedChild = 0;

void Forward(int signalNumber) {
  if (forwardedChild > 0) kill(forwardedChild, signalNumber);
}

int Refuse(const std::string &message) {
  std::fprintf(stderr, "vexa: %s\n", message.c_str());
  return 6;
}

// Runs this program again with `folder` first on LD_LIBRARY_PATH; waits for
// it and returns its exit code.
int RunAgain(int argc, char **argv, const std::string &folder, const std::string &module) {
  // The path is resolved before fork, so the child runs the same program file whatever argv[0]
  // says.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t child = fork();
  if (child < 0) return Refuse(std::string("cannot start vexa again: ") + std::strerror(errno));
  if (child == 0) {
    const std::string paths = Environment("LD_LIBRARY_PATH");
    setenv("LD_LIBRARY_PATH", (paths.empty() ? folder : folder + ":" + paths).c_str(), 1);
    setenv(kFolderVariable, folder.c_str(), 1);
    setenv(kChosenVariable, module.c_str(), 1);
    // The child gets the unchanged argv, and the folder variable it now carries makes its own
    // RunWithChosenModule return at once.
    execv(self.c_str(), argv);
    std::fprintf(stderr, "vexa: cannot run '%s' again: %s\n", self.c_str(), std::strerror(errno));
    // _exit leaves without flushing the stdio buffers copied from the parent, which would
    // otherwise be written twice.
    _exit(6);
  }
  // The PINs and key given on this command line went on to the child: this
  // process's visible command line no longer needs them.
  try {
    PinOptions ignored;
    // Errors are of no interest here, because the child reports its own.
    TakeSecretsFromArgv(argc, argv, ignored);
  } catch (...) {
  }
  forwardedChild = child;
  std::signal(SIGTERM, Forward);
  std::signal(SIGHUP, Forward);
  std::signal(SIGINT, SIG_IGN);  // the terminal sends it to the child as well
  std::signal(SIGQUIT, SIG_IGN);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ignored;
  // remove_all deletes the link, not the module it points to, and its failures are ignored.
  fs::remove_all(folder, ignored);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : SIGTERM;
  std::signal(signalNumber, SIG_DFL);
  // A child killed by a signal makes the parent end by the same signal under its default action,
  // so callers see the same cause. The return value is a fallback that follows the shell
  // convention, e.g. 143 for SIGTERM 15.
  std::raise(signalNumber);
  return 128 + signalNumber;
}

}  // namespace

std::optional<int> RunWithChosenModule(int argc, char **argv) {
  // RunAgain sets this variable for its child, so the child goes on without starting another.
  if (!Environment(kFolderVariable).empty()) return std::nullopt;  // started for it already
  const std::string requested = RequestedModule(argc, argv);
  if (requested.empty()) return std::nullopt;
  std::error_code error;
  const fs::path given = fs::absolute(requested, error);
  // A link to a missing file gets its own message, since is_regular_file alone would only call it
  // no file.
  if (fs::is_symlink(given, error) && !fs::exists(given, error)) {
    return Refuse("the module '" + requested + "' is a symbolic link to '" +
                  fs::read_symlink(given, error).string() + "', which does not exist");
  }
  if (!fs::is_regular_file(given, error)) {
    return Refuse("the module '" + requested + "' is no file (--module or VEXA_MODULE)");
  }
  // canonical resolves links, so the private link points straight at the real module file.
  const std::string module = fs::canonical(given, error).string();
  std::string base = Environment("XDG_RUNTIME_DIR");
  if (base.empty()) base = fs::temp_directory_path(error).string();
  std::string folder = (fs::path(base) / "vexa-module-XXXXXX").string();
  // mkdtemp replaces XXXXXX with a unique suffix and creates the folder with owner-only access.
  // folder.data() is writable, so the name is updated in place.
  if (mkdtemp(folder.data()) == nullptr) {
    return Refuse("cannot make a private folder in '" + base +
                  "' for the module: " + std::strerror(errno));
  }
  fs::create_symlink(module, fs::path(folder) / kModuleFile, error);
  if (error) {
    fs::remove_all(folder, error);
    return Refuse("cannot link the module into a private folder: " + error.message());
  }
  return RunAgain(argc, argv, folder, module);
}

std::string ChosenModule() { return Environment(kChosenVariable); }

std::vector<ModuleCandidate> ModuleCandidates() {
  std::vector<std::string> folders;
  const std::string paths = Environment("LD_LIBRARY_PATH");
  std::size_t start = 0;
  while (!paths.empty() && start <= paths.size()) {
    // Entries are split at ':' or ';', and an empty entry means the current folder: "a::b" gives
    // a, . and b, and a trailing ':' adds '.'.
    const std::size_t end = std::min(paths.find_first_of(":;", start), paths.size());
    const std::string folder = paths.substr(start, end - start);
    folders.push_back(folder.empty() ? "." : folder);
    start = end + 1;
  }
  if (const std::string library = LibraryPath(); !library.empty()) {
    folders.push_back(fs::path(library).parent_path().string());
  }
  std::vector<ModuleCandidate> candidates;
  for (const std::string &folder : folders) {
    ModuleCandidate candidate;
    candidate.path = (fs::path(folder) / kModuleFile).lexically_normal().string();
    std::error_code error;
    if (fs::is_symlink(candidate.path, error)) {
      candidate.target = fs::read_symlink(candidate.path, error).string();
    }
    // exists follows links, so a link to an existing file counts as present and a link to nothing
    // counts as dangling. A plain missing path keeps the default state.
    if (fs::exists(candidate.path, error)) {
      candidate.state = ModuleCandidate::State::kPresent;
    } else if (!candidate.target.empty()) {
      candidate.state = ModuleCandidate::State::kDangling;
    }
    candidates.push_back(candidate);
  }
  return candidates;
}

std::string ModuleLoadDiagnosis() {
  std::string text;
  for (const ModuleCandidate &candidate : ModuleCandidates()) {
    if (candidate.state == ModuleCandidate::State::kDangling) {
      text += " '" + candidate.path + "' is a symbolic link to '" + candidate.target +
              "', which does not exist, so the loader passed it over;";
    } else if (candidate.state == ModuleCandidate::State::kPresent) {
      const std::string name =
          "'" + candidate.path + "'" +
          (candidate.target.empty() ? "" : " (a link to '" + candidate.target + "')");
      // Loaded here only to learn why the library could not use it; nothing
      // of it is called.
      void *handle = dlopen(candidate.path.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (handle == nullptr) {
        const char *why = dlerror();
        text += " " + name + " cannot be loaded: " + (why ? why : "no reason given") + ";";
      } else {
        if (dlsym(handle, "C_GetFunctionList") == nullptr) {
          text += " " + name + " is no PKCS#11 module: it has no C_GetFunctionList;";
        }
        dlclose(handle);
      }
      // Dangling links before this candidate are reported; those after it are not.
      break;  // the loader stops at the first file it can open
    }
  }
  // Each finding starts with a space and ends with ';', and the last ';' becomes '.', so the text
  // can be appended to a sentence.
  if (text.empty()) {
    return " No file '" + std::string(kModuleFile) +
           "' lies in a folder of LD_LIBRARY_PATH or next to the library.";
  }
  text.back() = '.';
  return text;
}

std::vector<std::string> SkippedModules(const std::string &loaded) {
  std::vector<std::string> skipped;
  for (const ModuleCandidate &candidate : ModuleCandidates()) {
    if (candidate.path == loaded) break;
    if (candidate.state == ModuleCandidate::State::kDangling) {
      skipped.push_back("'" + candidate.path + "' is a symbolic link to '" + candidate.target +
                        "', which does not exist: the loader passed it over");
    }
  }
  return skipped;
}

SoftTokenStore SoftTokenStorePath() {
  SoftTokenStore store;
  // VEXA_SOFTTOKEN_DIR is used as given; otherwise XDG_DATA_HOME/vexa_tk, then
  // HOME/.local/share/vexa_tk, with '.' in place of HOME when it is unset. XDG_DATA_HOME=/d gives
  // /d/vexa_tk/softtoken.store.
  if (const std::string folder = Environment("VEXA_SOFTTOKEN_DIR"); !folder.empty()) {
    store.folder = folder;
    store.source = "VEXA_SOFTTOKEN_DIR";
  } else if (const std::string data = Environment("XDG_DATA_HOME"); !data.empty()) {
    store.folder = (fs::path(data) / "vexa_tk").string();
    store.source = "XDG_DATA_HOME";
  } else {
    const std::string home = Environment("HOME");
    store.folder = (fs::path(home.empty() ? "." : home) / ".local/share/vexa_tk").string();
    store.source = "HOME";
  }
  store.file = (fs::path(store.folder) / "softtoken.store").string();
  return store;
}

bool IsShippedSoftToken(const std::string &module) {
  const std::string library = LibraryPath();
  if (library.empty() || module.empty()) return false;
  std::error_code error;
  const fs::path shipped = fs::path(library).parent_path() / kModuleFile;
  // equivalent compares the files themselves, so a link or another path to the shipped file
  // matches. An error, such as a missing file, gives false.
  return fs::equivalent(module, shipped, error) && !error;
}

}  // namespace vexa::cli
