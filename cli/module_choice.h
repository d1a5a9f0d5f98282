// Which PKCS#11 module the library binds, and the user's choice of it. The
// library loads its module by a fixed file name; `vexa --module PATH` (or
// VEXA_MODULE) runs itself again with a private folder on LD_LIBRARY_PATH
// that holds a link of that name to PATH, and removes the folder afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexa::cli {

// The file name under which the library loads its PKCS#11 module.
inline constexpr const char *kModuleFile = "norvalep11v211.dll";

// With --module PATH or VEXA_MODULE, in a process not yet started for it:
// runs vexa again bound to that module and returns its exit code. Nothing
// when this process goes on by itself.
std::optional<int> RunWithChosenModule(int argc, char **argv);

// The module (resolved) that this process was started to bind with
// --module or VEXA_MODULE; empty without.
std::string ChosenModule();

// A place where the library looks for its module, in its order: the folders
// of LD_LIBRARY_PATH, then the library's own folder.
struct ModuleCandidate {
  enum class State { kAbsent, kDangling, kPresent };
  std::string path;
  State state = State::kAbsent;
  std::string target;  // what a symbolic link points to
};
std::vector<ModuleCandidate> ModuleCandidates();

// Why no module could be loaded (VEXA_Initialize -1), naming the files.
std::string ModuleLoadDiagnosis();

// The places before `loaded` that the loader skipped (dangling links), as
// warnings.
std::vector<std::string> SkippedModules(const std::string &loaded);

// The soft token's store file, as the soft token finds it:
// VEXA_SOFTTOKEN_DIR, else $XDG_DATA_HOME/vexa_tk, else
// ~/.local/share/vexa_tk; and the folder it comes from, for messages.
struct SoftTokenStore {
  std::string folder;
  std::string file;
  std::string source;  // "VEXA_SOFTTOKEN_DIR", "XDG_DATA_HOME" or "HOME"
};
SoftTokenStore SoftTokenStorePath();

// Whether `module` (as loaded) is the soft token that comes with the
// library: the same file as the module next to the library.
bool IsShippedSoftToken(const std::string &module);

}  // namespace vexa::cli
