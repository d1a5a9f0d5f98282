// The store's folder and files as nobody but their user can steer them, in
// the way OpenSSH treats its key files: a folder or file is taken only when
// the user running the module owns it and neither group nor others can write
// it; symbolic links are never followed and a file with a second name (a
// hard link) is not taken. Files are reached through the folder's descriptor
// (the *at calls), so the folder cannot be swapped under an open store.
// POSIX only.
#pragma once

#include <string>

#include "core/face.h"

namespace vexa::modules::soft {

// Opens the folder at `path` for the *at calls. A missing folder is made,
// with its missing parents, with mode 0700. Returns -1 when the folder
// cannot be opened or is refused; `refusal` says why it was refused.
int OpenPrivateFolder(const std::string &path, FileRefusal &refusal);

// Opens the file `name` of `folder` (`folderPath` names it in refusals) with
// `flags`, O_NOFOLLOW and O_NONBLOCK added, and checks it: a regular file
// with one name, of the module's user, that group and others cannot write.
// Returns -1 when it cannot be opened (errno ENOENT when it is missing) or
// is refused; `refusal` says why it was refused.
int OpenPrivateFile(int folder, const std::string &folderPath, const char *name, int flags,
                    FileRefusal &refusal);

// Creates the file `name` of `folder` afresh, with mode 0600, for writing:
// whatever lies at that name (a file left by a writer that was stopped, or
// a link) is unlinked first, never followed. Returns -1 on failure.
int CreateFreshFile(int folder, const char *name);

}  // namespace vexa::modules::soft
