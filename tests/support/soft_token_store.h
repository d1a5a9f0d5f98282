// A soft-token store of a test's own: a fresh temporary folder, named to the
// module through VEXA_SOFTTOKEN_DIR before it initialises, removed with
// everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vexa::test {

class SoftTokenStore {
 public:
  SoftTokenStore() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vexa_softtoken_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = pattern;
    // PIN records made with the fewest iterations the module takes: every
    // test makes a store of its own (the module's tests check the full
    // figure).
    if (setenv("VEXA_SOFTTOKEN_DIR", folder_.c_str(), 1) != 0 ||
        setenv("VEXA_SOFTTOKEN_KDF_ITERATIONS", "1000", 1) != 0) {
      throw std::runtime_error("cannot set VEXA_SOFTTOKEN_DIR");
    }
  }
  ~SoftTokenStore() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SoftTokenStore(const SoftTokenStore &) = delete;
  SoftTokenStore &operator=(const SoftTokenStore &) = delete;

  const std::filesystem::path &Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace vexa::test
