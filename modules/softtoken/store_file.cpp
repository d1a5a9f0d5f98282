#include "softtoken/store_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vexa::modules::soft {
namespace {

constexpr char kStoreName[] = "softtoken.store";
constexpr char kLockName[] = "softtoken.lock";
constexpr char kTemporaryName[] = "softtoken.store.new";

// mkdir -p with mode 0700.
bool MakeFolders(const std::string &path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const Bytes &content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool SyncFolder(const std::string &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

std::string StoreFolder() {
  if (const char *folder = std::getenv("VEXA_SOFTTOKEN_DIR"); folder != nullptr && *folder) {
    return folder;
  }
  if (const char *data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data) {
    return std::string(data) + "/vexa_tk";
  }
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/vexa_tk";
}

bool StoreFile::Open(const std::string &folder) {
  Close();
  if (!MakeFolders(folder)) return false;
  folder_ = folder;
  store_ = folder + "/" + kStoreName;
  const std::string lockPath = folder + "/" + kLockName;
  lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  seen_ = {};
  return lock_ >= 0;
}

void StoreFile::Close() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

bool StoreFile::Lock() {
  while (flock(lock_, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void StoreFile::Unlock() { flock(lock_, LOCK_UN); }

bool StoreFile::Current(Identity &identity) const {
  struct stat info;
  if (stat(store_.c_str(), &info) != 0) return false;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  identity.changed =
      static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
  return true;
}

bool StoreFile::Changed() const {
  Identity now;
  return !Current(now) || !(now == seen_);
}

StoreFile::ReadResult StoreFile::Read(Bytes &content) {
  const int fd = open(store_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    content.assign(static_cast<std::size_t>(info.st_size), 0);
    std::size_t done = 0;
    while (ok && done < content.size()) {
      const ssize_t got = read(fd, content.data() + done, content.size() - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  if (!ok || !Current(seen_)) return ReadResult::kFailed;
  return ReadResult::kRead;
}

bool StoreFile::Write(const Bytes &content) {
  const std::string temporary = folder_ + "/" + kTemporaryName;
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), store_.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename is durable once the folder is synced.
  return SyncFolder(folder_) && Current(seen_);
}

}  // namespace vexa::modules::soft
