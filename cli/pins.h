// PIN input: a terminal prompt without echo, a file, standard input, or a
// command-line value. PINs live only in Secret buffers, which are wiped when
// they go; they are never printed or logged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace vexa::cli {

// Overwrites memory that held a secret; the optimiser cannot drop it.
void Wipe(void *data, std::size_t length);

// A fixed run of secret bytes (a key, a key record), wiped when it goes.
template <std::size_t N>
class WipedBytes {
 public:
  WipedBytes() = default;
  ~WipedBytes() { Wipe(bytes_.data(), bytes_.size()); }
  WipedBytes(const WipedBytes &) = delete;
  WipedBytes &operator=(const WipedBytes &) = delete;

  uint8_t *data() { return bytes_.data(); }
  const uint8_t *data() const { return bytes_.data(); }
  std::span<uint8_t> bytes() { return bytes_; }
  static constexpr std::size_t size() { return N; }

 private:
  std::array<uint8_t, N> bytes_{};
};

// A fixed buffer for one PIN; no heap copy of it ever exists.
class Secret {
 public:
  static constexpr std::size_t kCapacity = 64;

  Secret() = default;
  ~Secret();
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  Secret(Secret &&other) noexcept;
  Secret &operator=(Secret &&other) noexcept;

  // False (and nothing kept) when the byte does not fit.
  bool Append(char byte);
  void DropLast();
  void Clear();

  const uint8_t *data() const { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(size_); }
  bool Equals(const Secret &other) const;

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// The user PIN as the library keeps it holds at most this many bytes.
constexpr uint32_t kMaxUserPin = 15;
// The shortest PIN that `vexa` passes on: tokens take four characters at
// least (the soft token, SoftHSM2, openCryptoki), and a shorter PIN could
// only cost a try.
constexpr uint32_t kMinPin = 4;

enum class PinRole { kUser, kNewUser, kOfficer };

// Refuses (exit 2) a PIN of `role` whose length no token takes or the
// library cannot keep, before it reaches the token.
void CheckPinLength(const Secret &pin, PinRole role);

struct PinOptions {
  struct Source {
    bool given = false;  // a value came on the command line
    Secret value;
    std::string file;
  };
  std::array<Source, 3> sources;
  bool fromStdin = false;
  bool quiet = false;
  // The cipher's session key comes and is kept the same ways: --key (taken
  // out of argv), --key-file, or --key-stdin.
  Source sessionKey;
  bool keyFromStdin = false;

  Source &Of(PinRole role) { return sources[static_cast<std::size_t>(role)]; }
};

// Takes the values of --pin, --new-pin, --so-pin and --key out of argv
// before the parser sees them and overwrites them there, so that neither the
// parser's copies nor the process's visible command line keep them.
void TakeSecretsFromArgv(int argc, char **argv, PinOptions &pins);

// Adds an option whose value TakeSecretsFromArgv takes: the parser stores
// only the overwritten text.
void AddSecretOption(CLI::App &command, const std::string &name, const std::string &help,
                     const std::string &type);

// The passphrase of an encrypted key: the first line of `file` when one is
// given, else asked on the terminal without echo; a usage error (naming
// `option`) with neither.
Secret ReadPassphrase(const std::string &file, const std::string &prompt, const std::string &option,
                      bool quiet);

// One line of standard input, for `what`; a usage error when it has ended.
Secret ReadStdinLine(std::string_view what);

// Adds the options that give the PINs of `roles`, and --pin-stdin.
void AddPinOptions(CLI::App &command, PinOptions &pins, std::initializer_list<PinRole> roles);

// The PIN for `role`, from the first source given: the command line, its
// file, standard input (one line per PIN, in the order the command asks),
// or a prompt on the terminal. A new PIN typed at a prompt is asked twice.
Secret ReadPin(PinOptions &pins, PinRole role);

// Asks a yes/no question on the terminal; false without a terminal.
bool ConfirmOnTerminal(const std::string &question);

}  // namespace vexa::cli
