/*
 * Builds the message for a soft token that refused its store. It finds the store as the soft token
 * does and looks at the folder, then the file, with lstat and stat. It then joins what it sees
 * with the setting that chose the place and the ways to go on.
 */
#include "store_refusal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "module_choice.h"

namespace vexa::cli {
namespace {

std::string Mode(mode_t mode) {
  char text[8];
  // Keeps the permission, setuid, setgid and sticky bits and prints them as four octal digits; for
  // example, a folder mode of 040775 gives '0775'.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What the file system shows of one path of the store, in words.
void Observe(const std::string &path, const char *what, bool folder,
             std::vector<std::string> &seen) {
  struct stat link {};
  // lstat does not follow a link, so it shows whether the path itself exists and whether it is a
  // symbolic link; the stat below looks at what the link points to.
  if (lstat(path.c_str(), &link) != 0) {
    seen.push_back("the " + std::string(what) + " '" + path + "' does not exist");
    return;
  }
  if (S_ISLNK(link.st_mode)) {
    seen.push_back("the " + std::string(what) + " '" + path + "' is a symbolic link");
  }
  struct stat info {};
  // A dangling link fails stat, so only the note about the link is kept for it.
  if (stat(path.c_str(), &info) != 0) return;
  if (folder && !S_ISDIR(info.st_mode)) {
    seen.push_back("'" + path + "' is no folder");
    // Nothing more is said about a path that should be a folder but is not one.
    return;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    seen.push_back("others can write the " + std::string(what) + " '" + path + "' (mode " +
                   Mode(info.st_mode) + ")");
  }
  if (info.st_uid != geteuid()) {
    seen.push_back("the " + std::string(what) + " '" + path + "' belongs to another user");
  }
  if (!folder) {
    seen.push_back("the store file has " + std::to_string(info.st_size) + " bytes");
  }
}

std::string Setting(const SoftTokenStore &store) {
  if (store.source == "VEXA_SOFTTOKEN_DIR") return "named by VEXA_SOFTTOKEN_DIR";
  if (store.source == "XDG_DATA_HOME") return "vexa_tk in XDG_DATA_HOME";
  return "~/.local/share/vexa_tk, from HOME (neither VEXA_SOFTTOKEN_DIR nor XDG_DATA_HOME is set)";
}

}  // namespace

std::string StoreRefusal() {
  const SoftTokenStore store = SoftTokenStorePath();
  std::vector<std::string> seen;
  Observe(store.folder, "store folder", true, seen);
  // The file is examined unless the last note about the folder says it does not exist, since a
  // missing folder already accounts for the file.
  if (seen.empty() || seen.back().find("does not exist") == std::string::npos) {
    Observe(store.file, "store file", false, seen);
  }
  std::string text =
      "the soft token refused its store folder or file (VEXA_Initialize -2: C_Initialize "
      "failed). Its store is '" +
      store.file + "', in the folder " + Setting(store) + ".";
  if (!seen.empty()) {
    text += " vexa sees:";
    for (std::size_t i = 0; i < seen.size(); ++i) text += (i == 0 ? " " : "; ") + seen[i];
    text += ".";
  }
  text +=
      " The soft token refuses a store file that is damaged (cut short, changed, or of another "
      "format), a store folder or file that others can write or that is a symbolic link, and a "
      "folder it cannot make or write. To go on: restore '" +
      store.file +
      "' from a copy; or move it aside (mv it to softtoken.store.bad) to start a fresh token, "
      "with the PINs 7305 and 806427; or let the folder be yours alone (chmod 700), or point "
      "VEXA_SOFTTOKEN_DIR at a folder of your own. docs/cli.md, Troubleshooting, has more";
  return text;
}

}  // namespace vexa::cli
