#include "softtoken/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/module_control.h"

namespace vexa::modules::soft {
namespace {

// mkdir -p with mode 0700 for every folder it makes.
bool MakeFolders(const std::string &path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return true;
}

// The reason to refuse what `info` describes, as a folder or as a file.
int Judge(const struct stat &info, bool folder) {
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return VEXA_STORE_WRONG_TYPE;
  if (info.st_uid != geteuid()) return VEXA_STORE_NOT_OWNED;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return VEXA_STORE_WRITABLE;
  if (!folder && info.st_nlink != 1) return VEXA_STORE_HARD_LINKED;
  return VEXA_STORE_NOT_REFUSED;
}

// Checks the open `fd`; closes it and returns -1 when it is refused.
int Checked(int fd, bool folder, const std::string &path, FileRefusal &refusal) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return -1;
  }
  const int reason = Judge(info, folder);
  if (reason == VEXA_STORE_NOT_REFUSED) return fd;
  close(fd);
  refusal = {reason, path};
  return -1;
}

// After an open with O_NOFOLLOW failed: refuses a link or something of the
// wrong type at `name`, keeping errno for the caller.
void RefuseWhatLiesThere(int at, const char *name, const std::string &path, bool folder,
                         FileRefusal &refusal) {
  const int error = errno;
  struct stat info;
  if (fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      refusal = {VEXA_STORE_SYMBOLIC_LINK, path};
    } else if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
      refusal = {VEXA_STORE_WRONG_TYPE, path};
    }
  }
  errno = error;
}

}  // namespace

int OpenPrivateFolder(const std::string &path, FileRefusal &refusal) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && MakeFolders(path)) fd = open(path.c_str(), kFlags);
  if (fd < 0) {
    RefuseWhatLiesThere(AT_FDCWD, path.c_str(), path, true, refusal);
    return -1;
  }
  return Checked(fd, true, path, refusal);
}

int OpenPrivateFile(int folder, const std::string &folderPath, const char *name, int flags,
                    FileRefusal &refusal) {
  const std::string path = folderPath + "/" + name;
  flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  if ((flags & O_CREAT) != 0) {
    // Made here, or else an existing file opened as it is.
    fd = openat(folder, name, flags | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) flags &= ~O_CREAT;
  }
  if (fd < 0 && (flags & O_CREAT) == 0) fd = openat(folder, name, flags);
  if (fd < 0) {
    RefuseWhatLiesThere(folder, name, path, false, refusal);
    return -1;
  }
  return Checked(fd, false, path, refusal);
}

int CreateFreshFile(int folder, const char *name) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(folder, name, kFlags, 0600);
  if (fd < 0 && errno == EEXIST && unlinkat(folder, name, 0) == 0) {
    fd = openat(folder, name, kFlags, 0600);
  }
  return fd;
}

}  // namespace vexa::modules::soft
