/*
 * Serialises token-changing commands across processes through one per-user lock file.
 * TokenLockPath picks the file. The constructor creates its folder, then takes the flock, retrying
 * until the VEXA_LOCK_WAIT deadline. It then writes its own process id into the file, which is
 * what Holder reads when another command has to wait. The lock lasts as long as the open
 * descriptor.
 */
#include "token_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "errors.h"

namespace vexa::cli {
namespace {

constexpr int kDefaultWaitSeconds = 30;

std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Read only once the first try at the lock has failed. An unset or empty variable gives 30.
// Trailing text such as "10s" leaves `end` on the 's' and is refused, as is any value past 86400,
// including one that strtol clamps to LONG_MAX.
int WaitSeconds() {
  const std::string text = Environment("VEXA_LOCK_WAIT");
  if (text.empty()) return kDefaultWaitSeconds;
  char *end = nullptr;
  const long seconds = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || seconds < 0 || seconds > 86400) {
    Usage("VEXA_LOCK_WAIT must be a number of seconds from 0 to 86400, not '" + text + "'");
  }
  return static_cast<int>(seconds);
}

// Who holds the lock, as its holder wrote it into the file.
std::string Holder(int fd) {
  // At most 31 bytes are read, from offset 0, so the file position is left alone. An empty file,
  // as when the holder has not yet written its id, gives the plain wording.
  char text[32] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return "another vexa command";
  std::string pid(text, static_cast<std::size_t>(got));
  // Drops the trailing newline, so "4242\n" becomes "4242".
  pid.erase(pid.find_last_not_of("\n ") + 1);
  return "another vexa command (process " + pid + ")";
}

}  // namespace

std::string TokenLockPath() {
  std::filesystem::path folder;
  if (const std::string runtime = Environment("XDG_RUNTIME_DIR"); !runtime.empty()) {
    folder = runtime;
  } else if (const std::string state = Environment("XDG_STATE_HOME"); !state.empty()) {
    folder = std::filesystem::path(state) / "vexa_tk";
  } else {
    // When HOME is unset too, this gives the relative path .local/state/vexa_tk, taken from the
    // working directory.
    folder = std::filesystem::path(Environment("HOME")) / ".local" / "state" / "vexa_tk";
  }
  return (folder / "vexa.lock").string();
}

TokenLock::TokenLock(const Report &report) {
  const std::string path = TokenLockPath();
  std::error_code ignored;
  // A failure here is not reported on its own; it shows up as the open below failing, with errno.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the lock. The file
  // is created owner-only.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd_ < 0) {
    Fail("cannot open the lock file '" + path + "' that keeps vexa commands which change the " +
         "token apart: " + std::strerror(errno));
  }
  report.Trace("locking " + path);
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int seconds = WaitSeconds();
    report.Warn(Holder(fd_) + " is changing the token; waiting for it (at most " +
                std::to_string(seconds) + " s, VEXA_LOCK_WAIT)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The non-blocking retry every 50 ms enforces the deadline. With VEXA_LOCK_WAIT=0 the deadline
    // is already past, so the first failed retry gives up.
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        // The holder is read before the descriptor is closed, because pread needs it.
        const std::string holder = Holder(fd_);
        close(fd_);
        fd_ = -1;
        Fail(holder + " has been changing the token for more than " + std::to_string(seconds) +
             " s (lock file '" + path + "'): try again when it has ended, or wait longer with " +
             "VEXA_LOCK_WAIT=SECONDS");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  // Truncating first means a shorter id, such as "987\n", leaves none of a previous holder's
  // longer "12345\n" behind.
  if (ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t written = pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

TokenLock::~TokenLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace vexa::cli
