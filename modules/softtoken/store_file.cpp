/*
 * Holds the store file inside a private folder, using a file descriptor for that folder so that
 * every later name is resolved relative to it. Open sets up the folder and the lock file. Lock and
 * Unlock serialise writers through flock on the lock file. Read records the identity (device,
 * inode, size, timestamps) of the file it read, and Write records the identity of the file it
 * installed. Changed compares the file now at the store's name with that recorded identity.
 */
#include "softtoken/store_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "softtoken/private_files.h"

namespace vexa::modules::soft {
namespace {

constexpr char kStoreName[] = "softtoken.store";
constexpr char kLockName[] = "softtoken.lock";
constexpr char kTemporaryName[] = "softtoken.store.new";

// Loops over partial writes and retries on EINTR. A write that returns zero counts as failure, so
// the loop cannot spin forever.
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

}  // namespace

std::string StoreFolder() {
  // The precedence is VEXA_SOFTTOKEN_DIR, then XDG_DATA_HOME, then HOME, then the current
  // directory. An empty variable counts as unset.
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
  // Closing first means a second Open does not leak the earlier descriptors.
  Close();
  refusal_ = {};
  folderFd_ = OpenPrivateFolder(folder, refusal_);
  if (folderFd_ < 0) return false;
  folder_ = folder;
  store_ = folder + "/" + kStoreName;
  lock_ = OpenPrivateFile(folderFd_, folder_, kLockName, O_RDWR | O_CREAT, refusal_);
  // Clearing the recorded identity makes Changed report true until the first Read.
  seen_ = {};
  if (lock_ >= 0) return true;
  Close();
  return false;
}

void StoreFile::Close() {
  if (lock_ >= 0) close(lock_);
  if (folderFd_ >= 0) close(folderFd_);
  lock_ = -1;
  folderFd_ = -1;
}

bool StoreFile::Lock() {
  // The lock is taken on a separate file because the store is replaced by rename, and a lock held
  // on the old store's inode would not cover its replacement.
  while (flock(lock_, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void StoreFile::Unlock() { flock(lock_, LOCK_UN); }

void StoreFile::Take(const struct stat &info, Identity &identity) {
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  // Timestamps are folded into nanoseconds. For example, 3 s and 5 ns becomes 3000000005.
  identity.modified =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  identity.changed =
      static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
}

bool StoreFile::Current(Identity &identity) const {
  struct stat info;
  // The name is examined without following a link, so a link placed at the store's name is seen as
  // itself rather than as its target.
  if (fstatat(folderFd_, kStoreName, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  Take(info, identity);
  return true;
}

bool StoreFile::Changed() const {
  Identity now;
  // A store that cannot be examined also counts as changed.
  return !Current(now) || !(now == seen_);
}

StoreFile::ReadResult StoreFile::Read(Bytes &content) {
  refusal_ = {};
  const int fd = OpenPrivateFile(folderFd_, folder_, kStoreName, O_RDONLY, refusal_);
  if (fd < 0) {
    // A missing store is reported only when the folder checks did not refuse it, so Attach creates
    // a fresh store only in that case.
    return errno == ENOENT && !refusal_.Refused() ? ReadResult::kMissing : ReadResult::kFailed;
  }
  // The identity of the file read, not of whatever may replace it later.
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (ok) {
    Take(info, seen_);
    content.assign(static_cast<std::size_t>(info.st_size), 0);
    std::size_t done = 0;
    while (ok && done < content.size()) {
      const ssize_t got = read(fd, content.data() + done, content.size() - done);
      if (got < 0 && errno == EINTR) continue;
      // A read that returns zero before reaching the size from fstat means the file shrank, and
      // counts as failure.
      ok = got > 0;
      if (ok) done += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  // After a failed read the identity is cleared, so the next Changed reports true and the store is
  // read again.
  if (!ok) seen_ = {};
  return ok ? ReadResult::kRead : ReadResult::kFailed;
}

bool StoreFile::Write(const Bytes &content) {
  // A temporary file of the same name left by a writer that was stopped is
  // replaced; one planted there (a link) is removed, not followed.
  const int fd = CreateFreshFile(folderFd_, kTemporaryName);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  // The rename happens only after the data is synced and closed without error. On failure the
  // temporary file is removed and the old store stays.
  ok = ok && renameat(folderFd_, kTemporaryName, folderFd_, kStoreName) == 0;
  if (!ok) {
    unlinkat(folderFd_, kTemporaryName, 0);
    return false;
  }
  // The rename is durable once the folder is synced.
  return fsync(folderFd_) == 0 && Current(seen_);
}

}  // namespace vexa::modules::soft
