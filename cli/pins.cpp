/*
 * Gets PINs, passphrases and the session key into fixed Secret buffers and wipes the other places
 * they pass through. TakeSecretsFromArgv must run before the parser, which then sees only the
 * overwritten argv text. AddPinOptions registers the matching options, and ReadPin later takes a
 * role's value from the first source that applies: the command line, its file, standard input,
 * then a no-echo prompt on the terminal. Moving a Secret wipes its source, so a value handed out
 * by ReadPin no longer sits in PinOptions. The prompt shares the terminal descriptor and its
 * settings with a signal handler, so that Ctrl-C does not leave echo off.
 */
#include "pins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "errors.h"

namespace vexa::cli {
namespace {

struct RoleNames {
  const char *option;      // the command-line value
  const char *fileOption;  // the file
  const char *prompt;
  const char *describe;  // "user PIN"
};

// Indexed by the PinRole value through NamesOf and TakeSecretsFromArgv, so the rows must stay in
// the order kUser, kNewUser, kOfficer.
constexpr RoleNames kRoles[] = {
    {"--pin", "--pin-file", "User PIN: ", "user PIN"},
    {"--new-pin", "--new-pin-file", "New user PIN: ", "new user PIN"},
    {"--so-pin", "--so-pin-file", "Security officer PIN: ", "security officer PIN"},
};

const RoleNames &NamesOf(PinRole role) { return kRoles[static_cast<int>(role)]; }

// Reads one line from `fd` into `pin`, byte by byte so that nothing of the
// PIN stays in a stream buffer. The newline (and a carriage return before
// it) is not kept. Returns false at end of input before any byte.
bool ReadLine(int fd, Secret &pin, std::string_view from) {
  // Clearing first wipes whatever the caller's buffer held, so a reused Secret never keeps bytes
  // of an earlier PIN.
  pin.Clear();
  bool endedByNewline = false;
  char byte = 0;
  for (;;) {
    const ssize_t got = read(fd, &byte, 1);
    // A read interrupted by a signal is retried rather than reported as an error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Usage("cannot read a PIN from " + std::string(from) + ": " + std::strerror(errno));
    if (got == 0) break;
    if (byte == '\n') {
      endedByNewline = true;
      break;
    }
    // Append refuses the 64th byte, so a line of 64 or more characters is refused; the partial PIN
    // is wiped before the usage error.
    if (!pin.Append(byte)) {
      pin.Clear();
      Usage("the PIN from " + std::string(from) + " is longer than " +
            std::to_string(Secret::kCapacity - 1) + " characters");
    }
  }
  // The last byte read may be a PIN character, so it is zeroed before the copy on the stack goes
  // out of scope.
  byte = 0;
  // Example: the line '1234\r\n' yields '1234'; only one carriage return is dropped, and only when
  // it comes last.
  if (pin.size() > 0 && pin.data()[pin.size() - 1] == '\r') pin.DropLast();
  // An empty line ('\n' alone) counts as read and gives an empty PIN; only end of input before any
  // byte returns false.
  return endedByNewline || pin.size() > 0;
}

// Only the first line of the file is used, and ReadLine's result is not checked, so an empty file
// gives an empty Secret. The warning about a group- or other-readable file is skipped when quiet
// is set or when fstat fails.
Secret FromFile(const std::string &path, bool quiet) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Usage("cannot read '" + path + "': " + std::strerror(errno));
  struct stat info {};
  if (!quiet && fstat(fd, &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    std::fprintf(stderr, "vexa: warning: the secret file '%s' can be read by other users\n",
                 path.c_str());
  }
  Secret pin;
  ReadLine(fd, pin, "'" + path + "'");
  close(fd);
  return pin;
}

// The terminal settings to restore if a signal ends the prompt.
int promptTerminal = -1;
struct termios promptSettings {};

// Handler for SIGINT or SIGTERM during a prompt: puts back the saved terminal settings, restores
// the default action and raises the signal again, so the process still ends as that signal would
// end it.
void RestoreTerminal(int signalNumber) {
  tcsetattr(promptTerminal, TCSAFLUSH, &promptSettings);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

Secret Prompt(const char *text) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return Secret();  // the caller reports the missing source
  struct termios saved {};
  // When tcgetattr fails on /dev/tty, the prompt is written and read without changing settings or
  // signal handlers.
  const bool isTerminal = tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    // The globals are filled before the handlers are installed, so a signal that comes right after
    // installation restores the right settings.
    promptTerminal = tty;
    promptSettings = saved;
    std::signal(SIGINT, RestoreTerminal);
    std::signal(SIGTERM, RestoreTerminal);
    struct termios quiet = saved;
    // Echo is turned off, but ECHONL still echoes the Enter key, so output after the prompt starts
    // on a new line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH discards input typed before the prompt, so it cannot be read as the PIN.
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  [[maybe_unused]] ssize_t ignored = write(tty, text, std::strlen(text));
  Secret pin;
  ReadLine(tty, pin, "the terminal");
  // Undoes the setup: the saved settings and the default signal actions come back, and
  // promptTerminal returns to -1 so the handler no longer refers to this descriptor.
  if (isTerminal) {
    tcsetattr(tty, TCSAFLUSH, &saved);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    promptTerminal = -1;
  }
  close(tty);
  return pin;
}

// Opens and closes /dev/tty only to learn whether a controlling terminal exists, so callers can
// give a usage error before they prompt.
bool HaveTerminal() {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  close(tty);
  return true;
}

}  // namespace

bool ConfirmOnTerminal(const std::string &question) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  const std::string text = question + " [y/N] ";
  [[maybe_unused]] ssize_t ignored = write(tty, text.data(), text.size());
  char answer[8] = {};
  std::size_t length = 0;
  char byte;
  // Reads up to a newline or end of input and keeps at most seven bytes. Example: 'yes-please'
  // keeps 'yes-ple' and answers false, and an empty answer is false too, so the default is no.
  while (read(tty, &byte, 1) == 1 && byte != '\n') {
    if (length < sizeof answer - 1) answer[length++] = byte;
  }
  close(tty);
  return std::string_view(answer, length) == "y" || std::string_view(answer, length) == "yes";
}

void Wipe(void *data, std::size_t length) { OPENSSL_cleanse(data, length); }

// The destructor wipes the whole buffer, whatever size_ is.
Secret::~Secret() { Clear(); }

// The bytes are copied and then the source is wiped, so after a move only the destination holds
// the PIN.
Secret::Secret(Secret &&other) noexcept : bytes_(other.bytes_), size_(other.size_) {
  other.Clear();
}

Secret &Secret::operator=(Secret &&other) noexcept {
  // Without this test, a move onto itself would wipe the PIN it is meant to keep.
  if (this != &other) {
    Clear();
    bytes_ = other.bytes_;
    size_ = other.size_;
    other.Clear();
  }
  return *this;
}

bool Secret::Append(char byte) {
  // One of the 64 bytes always stays unused: when size_ is 63, 63 + 1 >= 64 refuses the byte, so a
  // Secret holds at most 63 bytes, the limit the error messages quote.
  if (size_ + 1 >= kCapacity) return false;
  bytes_[size_++] = static_cast<uint8_t>(byte);
  return true;
}

void Secret::DropLast() {
  // The dropped byte is zeroed, not just left outside size_.
  if (size_ > 0) bytes_[--size_] = 0;
}

void Secret::Clear() {
  // Wipes the whole array, not only the first size_ bytes.
  Wipe(bytes_.data(), bytes_.size());
  size_ = 0;
}

bool Secret::Equals(const Secret &other) const {
  // Lengths are compared first; the bytes are then compared with CRYPTO_memcmp, whose running time
  // does not depend on where they differ.
  return size_ == other.size_ && CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), size_) == 0;
}

void TakeSecretsFromArgv(int argc, char **argv, PinOptions &pins) {
  const std::pair<std::string_view, PinOptions::Source *> options[] = {
      {kRoles[0].option, &pins.sources[0]},
      {kRoles[1].option, &pins.sources[1]},
      {kRoles[2].option, &pins.sources[2]},
      {"--key", &pins.sessionKey},
  };
  // Scanning stops at '--', so arguments after it are left untouched. Both '--pin VALUE' and
  // '--pin=VALUE' are taken. '--pin-file' does not match '--pin', because the argument must equal
  // the name or have '=' right after it. A name that is the last argument, with no value, is left
  // for the parser.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    for (const auto &[name, source] : options) {
      char *value = nullptr;
      if (arg == name && i + 1 < argc) {
        value = argv[++i];
      } else if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        value = argv[i] + name.size() + 1;
      }
      if (value == nullptr) continue;
      // A repeated option replaces the earlier value: the Secret is cleared before the new bytes
      // go in.
      source->given = true;
      source->value.Clear();
      for (char *c = value; *c != '\0'; ++c) {
        if (!source->value.Append(*c)) {
          // The argv text is wiped before the usage error as well, so a refused value does not
          // stay on the visible command line.
          Wipe(value, std::strlen(value));
          Usage(std::string(name) + " is longer than " + std::to_string(Secret::kCapacity - 1) +
                " characters");
        }
      }
      Wipe(value, std::strlen(value));
      break;
    }
  }
}

// This one static string is shared by every secret option of every command.
void AddSecretOption(CLI::App &command, const std::string &name, const std::string &help,
                     const std::string &type) {
  // The parser only sees the overwritten values (see TakeSecretsFromArgv);
  // it stores them here and nobody reads them.
  static std::string ignored;
  command.add_option(name, ignored, help)->type_name(type);
}

Secret ReadPassphrase(const std::string &file, const std::string &prompt, const std::string &option,
                      bool quiet) {
  // A file named for the passphrase comes before the terminal, and no terminal is checked when a
  // file is given.
  if (!file.empty()) return FromFile(file, quiet);
  if (!HaveTerminal()) {
    Usage(prompt + " is needed and there is no terminal to ask on: use " + option + " FILE");
  }
  return Prompt((prompt + ": ").c_str());
}

Secret ReadStdinLine(std::string_view what) {
  Secret line;
  if (!ReadLine(STDIN_FILENO, line, "standard input")) {
    Usage("standard input ended before the " + std::string(what));
  }
  return line;
}

void AddPinOptions(CLI::App &command, PinOptions &pins, std::initializer_list<PinRole> roles) {
  for (PinRole role : roles) {
    const RoleNames &names = NamesOf(role);
    AddSecretOption(command, names.option,
                    "the " + std::string(names.describe) +
                        " itself. Visible to other users of this machine while the command "
                        "starts: prefer " +
                        names.fileOption + " or --pin-stdin",
                    "PIN");
    command.get_option(names.option)->group("PIN input");
    command
        .add_option(names.fileOption, pins.Of(role).file,
                    "read the " + std::string(names.describe) + " from the first line of a file")
        ->type_name("FILE")
        ->group("PIN input");
  }
  command
      .add_flag("--pin-stdin", pins.fromStdin,
                "read the PINs from standard input, one line each, in the order they are asked")
      ->group("PIN input");
}

void CheckPinLength(const Secret &pin, PinRole role) {
  // Officer PINs may use the whole Secret, 4 to 63 characters; user and new user PINs may have 4
  // to kMaxUserPin. Example: a 16-character user PIN is refused here, before it costs a try on the
  // token.
  const uint32_t longest = role == PinRole::kOfficer ? Secret::kCapacity - 1 : kMaxUserPin;
  if (pin.size() >= kMinPin && pin.size() <= longest) return;
  const std::string name = NamesOf(role).describe;
  const std::string range = std::to_string(kMinPin) + " to " + std::to_string(longest);
  Usage("the " + name +
        (pin.size() == 0 ? std::string(" is empty")
                         : " has " + std::to_string(pin.size()) + " characters") +
        "; `vexa` passes " +
        (role == PinRole::kOfficer ? "officer PINs of " + range + " characters"
                                   : "user PINs of " + range +
                                         " characters (the library keeps 15, tokens take 4 at "
                                         "least)") +
        ", so this one could only cost a try");
}

Secret ReadPin(PinOptions &pins, PinRole role) {
  const RoleNames &names = NamesOf(role);
  PinOptions::Source &source = pins.Of(role);
  // The move wipes source.value, so from here on only the caller holds the command-line PIN.
  if (source.given) return std::move(source.value);
  if (!source.file.empty()) return FromFile(source.file, pins.quiet);
  // With --pin-stdin each call takes the next line, so the lines must come in the order in which
  // the command calls ReadPin.
  if (pins.fromStdin) return ReadStdinLine(names.describe);
  if (!HaveTerminal()) {
    Usage(std::string("no ") + names.describe + " given and no terminal to ask on: use " +
          names.fileOption + " FILE or --pin-stdin");
  }
  Secret pin = Prompt(names.prompt);
  // Only a new PIN typed at the prompt is asked twice; values from the command line, a file or
  // stdin are used as given.
  if (role == PinRole::kNewUser) {
    Secret again = Prompt("Repeat the new user PIN: ");
    if (!pin.Equals(again)) Usage("the two new PINs differ");
  }
  return pin;
}

}  // namespace vexa::cli
