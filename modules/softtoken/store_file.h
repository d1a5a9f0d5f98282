// The soft token's store on disk: one file, "softtoken.store", in the folder
// named by VEXA_SOFTTOKEN_DIR (read at each C_Initialize), else
// $XDG_DATA_HOME/vexa_tk, else ~/.local/share/vexa_tk. Folders are created
// with mode 0700, files with mode 0600. The folder and its files are opened
// as private_files.h says: a folder or file that someone else could steer
// is refused, and no link at any of the module's names is followed.
//
// Processes that share a store serialise their changes through an
// exclusive lock on "softtoken.lock" beside it, held by one call at a time
// from its look at the store to its write; a reader needs no lock, since
// the store is only ever replaced whole (Changed says when). Every change
// replaces the store atomically: the new content goes to a temporary file
// that is synced, renamed over the store, and the folder is synced, so a
// crash at any point leaves the old or the new store. POSIX only.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "core/bytes.h"
#include "core/face.h"

namespace vexa::modules::soft {

// The folder the environment names for the store.
std::string StoreFolder();

class StoreFile {
 public:
  enum class ReadResult { kRead, kMissing, kFailed };

  StoreFile() = default;
  ~StoreFile() { Close(); }
  StoreFile(const StoreFile &) = delete;
  StoreFile &operator=(const StoreFile &) = delete;

  // Creates the folder when needed, checks it and opens the lock file.
  bool Open(const std::string &folder);
  void Close();
  // Why the last Open or Read refused the folder or a file in it.
  const FileRefusal &Refusal() const { return refusal_; }

  // Blocks until this process holds the store.
  bool Lock();
  void Unlock();

  ReadResult Read(Bytes &content);
  bool Write(const Bytes &content);
  // Has the store been replaced since this process last read or wrote it?
  bool Changed() const;

  const std::string &Path() const { return store_; }

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;
    long long changed = 0;
    bool operator==(const Identity &) const = default;
  };
  bool Current(Identity &identity) const;
  static void Take(const struct stat &info, Identity &identity);

  std::string folder_;
  std::string store_;
  int folderFd_ = -1;
  int lock_ = -1;
  Identity seen_;
  FileRefusal refusal_;
};

}  // namespace vexa::modules::soft
