// vexa cipher encrypt | decrypt | key, vexa random, vexa format: the
// token's session-key cipher, its random generator, and formatting.
#include <CLI/CLI.hpp>

#include <array>
#include <memory>
#include <optional>

#include "commands.h"
#include "errors.h"
#include "token.h"
#include "token_lock.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// The cipher block size, used both for PKCS#7 padding and as the extra room in the output buffer.
constexpr std::size_t kCipherBlock = 16;
constexpr const char *kContainerLabel = "file_CSP";
// VEXA_Format's failure after the token was personalised, when binding
// again failed: the only one of its no-token results that changed the token.
constexpr int32_t kFormatRebindFailed = -10;
// The upper bound of the `random` count check; the lower bound is 1.
constexpr uint32_t kMaxRandom = 65536;

// Options shared by the cipher, random and format commands; each command reads only its own field.
struct TokenOptions {
  bool pad = false;
  uint32_t count = 0;
  bool yes = false;
};

using SessionKey = WipedBytes<VEXA_SESSION_KEY_SIZE>;

// The key from --key, --key-file or --key-stdin into `key`: 16 bytes, or
// 32 hexadecimal digits.
void ReadSessionKey(PinOptions &secrets, SessionKey &key) {
  PinOptions::Source &source = secrets.sessionKey;
  // Each source counts as 0 or 1, and exactly one must be given. For example, `--key` together
  // with `--key-stdin` gives 2 and is refused, and giving none gives 0 and is refused.
  const int sources = int{source.given} + int{!source.file.empty()} + int{secrets.keyFromStdin};
  if (sources != 1) Usage("give the key with one of --key-file FILE, --key-stdin or --key HEX");
  Bytes bytes;
  if (source.given) {
    bytes = FromHex(AsText(std::span(source.value.data(), source.value.size())), "--key");
    // The decoded copy is taken first, then the option's copy of the hex text is cleared so that
    // it does not stay in memory.
    source.value.Clear();
  } else if (secrets.keyFromStdin) {
    const Secret line = ReadStdinLine("session key");
    bytes = FromHex(AsText(std::span(line.data(), line.size())), "the key on standard input");
  } else {
    // A file of exactly 16 bytes is taken as the raw key, even if those bytes look like hex. Any
    // other size is decoded as hex text, so a file of 32 hex digits gives 16 bytes. The raw text
    // is wiped after decoding.
    bytes = ReadInput(source.file, 64);
    if (bytes.size() != key.size()) {
      Bytes text = std::move(bytes);
      bytes = FromHex(AsText(text), "the key file");
      Wipe(text.data(), text.size());
    }
  }
  // The key is copied only when it has exactly the key's size. The temporary buffer is wiped in
  // both cases before Usage refuses a wrong size.
  const bool fits = bytes.size() == key.size();
  if (fits) std::copy(bytes.begin(), bytes.end(), key.data());
  Wipe(bytes.data(), bytes.size());
  if (!fits) Usage("the session key must be 16 bytes (32 hexadecimal digits)");
}

void AddPadding(Bytes &data) {
  // PKCS#7 padding always adds 1 to 16 bytes, each holding the pad length. For example, 20 bytes
  // gives 20 % 16 = 4, so 12 bytes of value 12 are added for 32 in total; 32 bytes gets a whole
  // extra block of sixteen 16s.
  const auto pad = static_cast<uint8_t>(kCipherBlock - data.size() % kCipherBlock);
  data.insert(data.end(), pad, pad);
}

void RemovePadding(Bytes &data) {
  // The last byte n must be from 1 to 16, no more than the data length, and the last n bytes must
  // all equal n. Empty data gives n = 0 and fails. For example, data ending in 03 03 03 loses 3
  // bytes.
  const uint8_t pad = data.empty() ? 0 : data.back();
  bool valid = pad >= 1 && pad <= kCipherBlock && pad <= data.size();
  for (std::size_t i = 0; valid && i < pad; ++i) valid = data[data.size() - 1 - i] == pad;
  if (!valid)
    Fail("the decrypted data ends in no valid padding: wrong key, or not made with --pad");
  data.resize(data.size() - pad);
}

using CipherExport = int32_t (*)(VEXA_HANDLE, uint32_t, uint32_t, const uint8_t *, uint32_t,
                                 const uint8_t *, uint32_t, uint8_t *, uint32_t *);

// The key is read and the input padded before the token is bound, so a bad key is refused without
// touching the token.
void Cipher(Report &r, Context &context, const TokenOptions &o, bool encrypt) {
  SessionKey key;
  ReadSessionKey(context.pins, key);
  Bytes data = ReadCommandInput(context);
  if (encrypt && o.pad) AddPadding(data);
  Token token(r);
  const CipherExport run = encrypt ? VEXA_Encrypt : VEXA_Decrypt;
  // The output buffer has one block more than the input; the export sets `length` to what it
  // wrote, and the buffer is trimmed to that.
  Bytes out(data.size() + kCipherBlock);
  auto length = static_cast<uint32_t>(out.size());
  Check(r, encrypt ? "VEXA_Encrypt" : "VEXA_Decrypt",
        run(nullptr, 0, 0, key.data(), 0, data.data(), static_cast<uint32_t>(data.size()),
            out.data(), &length));
  out.resize(length);
  // Padding is checked only with `--pad` on decrypt; without it, the decrypted bytes are output as
  // the export returned them.
  if (!encrypt && o.pad) RemovePadding(out);
  r.Result().Int("length", static_cast<int64_t>(out.size()));
  r.Output(std::move(out));
}

void Random(Report &r, const TokenOptions &o) {
  Token token(r);
  // The count check on the `count` option keeps this between 1 and 65536 bytes.
  Bytes out(o.count);
  Check(r, "VEXA_GenerateRandomBytes", VEXA_GenerateRandomBytes(nullptr, out.data(), o.count));
  r.Output(std::move(out));
}

void NewSessionKey(Report &r) {
  Token token(r);
  Bytes out(VEXA_SESSION_KEY_SIZE);
  Check(r, "VEXA_GenerateSessionKey",
        VEXA_GenerateSessionKey(nullptr, out.data(), static_cast<uint32_t>(out.size())));
  r.Output(std::move(out));
}

// The container record under "file_CSP" as it is now; nothing when the
// token cannot be bound or read.
std::optional<StoredObject> ContainerRecord(const Report &r) {
  // The Token is bound inside the try and released on return, so binding failures and read
  // failures both give nullopt. Format calls this before VEXA_Format, when no binding of its own
  // is held.
  try {
    Token token(r);
    return ReadObject(r, kContainerLabel);
  } catch (const CliError &) {
    return std::nullopt;
  }
}

// What the token shows after a failed format, told by its container record
// before and after: formatting's C_InitToken erases every object, the
// record among them.
std::string Aftermath(const Report &r, const std::optional<StoredObject> &before) {
  const std::optional<StoredObject> after = ContainerRecord(r);
  if (!after) return "the token cannot be bound or read now: `vexa info` says why";
  // With no earlier record, an absent record now proves nothing either way.
  if (!before || !before->present) {
    return "the token may have been erased: it held no container record before, so vexa "
           "cannot tell";
  }
  if (!after->present) {
    return "the token was erased: its container record is gone, and with it every key and "
           "object";
  }
  // "Not erased" needs both reads to be readable and equal; anything else is reported as a
  // different record.
  if (after->readable && before->readable && after->value == before->value) {
    return "the token was not erased: its container record is still there";
  }
  return "the token holds another container record than before";
}

void Format(Report &r, const TokenOptions &o) {
  // The confirmation comes before the lock and before any token access, so declining touches
  // nothing.
  RequireConfirmation(o.yes, "formatting personalises the token again and resets both PINs");
  const TokenLock lock(r);
  const std::optional<StoredObject> before = ContainerRecord(r);
  const int32_t result = VEXA_Format();
  r.Trace("VEXA_Format -> " + std::to_string(result));
  if (result != 0) {
    const CliError error = ResultError("VEXA_Format", result);
    // Other no-token failures are rethrown unchanged. Every other failure, including -10, keeps
    // its exit code, export name and code, and gains the aftermath text.
    if (error.ExitCode() == Exit::kNoToken && result != kFormatRebindFailed) throw error;
    throw CliError(error.ExitCode(), std::string(error.what()) + ". Now: " + Aftermath(r, before),
                   error.ExportName(), error.Code());
  }
  // VEXA_Format leaves the library unbound: bind again to report on it.
  Token token(r);
  // The ICSN is read only after the new binding and is reported both as the result's `serial` and
  // in the message.
  uint8_t icsn[VEXA_ICSN_SIZE] = {};
  Check(r, "VEXA_GetICSN", VEXA_GetICSN(nullptr, icsn));
  r.Result().String("serial", SerialText(icsn));
  r.Result().Bool("formatted", true);
  r.Say("formatted the token " + SerialText(icsn) +
        "; its PINs are the defaults that formatting sets (see the README)");
}

}  // namespace

// `--yes` skips the prompt; otherwise, when ConfirmOnTerminal returns false, the command is
// refused with a hint to use `--yes`.
void RequireConfirmation(bool yes, const std::string &what) {
  if (yes) return;
  if (!ConfirmOnTerminal(what + ". Go on?")) {
    Usage(what + ": confirm with --yes");
  }
}

void AddTokenCommands(CLI::App &app, Context &context) {
  auto o = std::make_shared<TokenOptions>();

  CLI::App *cipher = app.add_subcommand(
      "cipher", "the token's cipher under a 16-byte session key (AES-128-ECB on the soft token)");
  cipher->require_subcommand(1);
  // Encrypt and decrypt get identical options; `encrypt` is captured by value, so each lambda
  // keeps its own direction.
  for (const bool encrypt : {true, false}) {
    CLI::App *command =
        AddCommand(*cipher, context, "cipher", encrypt ? "encrypt" : "decrypt",
                   encrypt ? "encrypt data on the token" : "decrypt data on the token",
                   [&context, o, encrypt](Report &r) { Cipher(r, context, *o, encrypt); });
    // `--key`, `--key-file` and `--key-stdin` fill fields of context.pins, and ReadSessionKey
    // requires exactly one of them.
    AddSecretOption(*command, "--key",
                    "the session key as 32 hexadecimal digits. Visible to other users of this "
                    "machine while the command starts: prefer --key-file or --key-stdin",
                    "HEX");
    command
        ->add_option("--key-file", context.pins.sessionKey.file,
                     "a file with the key: 16 bytes, or hex")
        ->type_name("FILE");
    command->add_flag("--key-stdin", context.pins.keyFromStdin,
                      "read the key as hex from the first line of standard input (the data "
                      "then comes with --in FILE)");
    command->add_flag("--pad", o->pad,
                      encrypt ? "pad the data to whole 16-byte blocks (PKCS#7)"
                              : "remove PKCS#7 padding after decrypting");
    AddInOption(*command, context, "the data");
    AddOutOptions(*command, context, "where to write the result");
  }
  CLI::App *key = AddCommand(*cipher, context, "cipher", "key",
                             "make a 16-byte session key from the token's random generator",
                             [](Report &r) { NewSessionKey(r); });
  AddOutOptions(*key, context, "where to write the key");

  CLI::App *random =
      AddCommand(app, context, "", "random", "random bytes from the token's generator",
                 [o](Report &r) { Random(r, *o); });
  // The count is positional and required, and CLI::Range refuses anything outside 1 to kMaxRandom
  // before Random runs.
  random->add_option("count", o->count, "how many bytes (1 to 65536)")
      ->required()
      ->check(CLI::Range(1u, kMaxRandom));
  AddOutOptions(*random, context, "where to write the bytes");

  CLI::App *format =
      AddCommand(app, context, "", "format",
                 "personalise the token anew and write its container record; resets both PINs",
                 [o](Report &r) { Format(r, *o); });
  format->add_flag("-y,--yes", o->yes, "do not ask for confirmation");
}

}  // namespace vexa::cli
