// vexa key generate | import | public | delete
#include <CLI/CLI.hpp>

#include <map>
#include <memory>

#include "commands.h"
#include "errors.h"
#include "token.h"
#include "token_lock.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// The bit length the library reads public keys back at.
constexpr uint32_t kReadableBits = 1024;

// One instance serves all four key subcommands; only generate uses bits, which defaults to the
// readable length, and only public uses format.
struct KeyOptions {
  std::string id;
  uint32_t bits = kReadableBits;
  std::string format = "pem";
  bool replace = false;
  std::string passphraseFile;
};

// Refuses to overwrite the key pair under the identifier unless asked to.
void RequireFreeIdentifier(const Report &r, const KeyOptions &key) {
  // With --replace, this returns without a lookup; otherwise a taken identifier ends the command
  // in Usage before anything is written.
  if (key.replace || !KeyPairExists(r, key.id)) return;
  Usage("the identifier '" + key.id +
        "' already holds a key pair: `--replace` destroys it and puts the new one in its "
        "place");
}

void DescribeKey(Report &r, const PublicKeyRecord &record) {
  r.Result().Int("bits", ModulusBits(record));
  r.Result().String("fingerprint_sha256", Fingerprint(record));
}

void Generate(Report &r, PinOptions &pins, const KeyOptions &key) {
  const TokenLock lock(r);
  Token token(r);
  LogIn(r, pins);
  RequireFreeIdentifier(r, key);
  Check(r, "VEXA_GenerateKeyPair", VEXA_GenerateKeyPair(nullptr, key.id.c_str(), 0, 0, key.bits));
  r.Result().String("id", key.id);
  // For any other length the public half cannot be read back, so the result records the bits from
  // the option, gives no fingerprint and warns; --bits 2048, for example, takes this path.
  if (key.bits != kReadableBits) {
    r.Result().Int("bits", key.bits);
    r.Warn(
        "the library reads the public half of 1024-bit keys only: `vexa key public`, "
        "`encrypt --id`, `verify --id` and `decrypt` cannot use this key; it signs");
    r.Say("generated a " + std::to_string(key.bits) + "-bit RSA key pair '" + key.id + "'");
    return;
  }
  const PublicKeyRecord record = TokenPublicKey(r, key.id);
  DescribeKey(r, record);
  r.Say("generated a 1024-bit RSA key pair '" + key.id +
        "'; SHA-256 of its public key: " + Fingerprint(record));
}

void Import(Report &r, Context &context, const KeyOptions &key) {
  // The key file is read and parsed before the token is locked, and the raw input is wiped once
  // the record holds the key.
  Bytes input = ReadCommandInput(context);
  PrivateKeyRecord record;
  PrivateRecordFromKey(
      input, InputName(context),
      [&] {
        return ReadPassphrase(key.passphraseFile, "the passphrase of " + InputName(context),
                              "--passphrase-file", context.options.quiet);
      },
      record);
  Wipe(input.data(), input.size());
  PublicKeyRecord publicHalf{};
  // The public half is the leading bytes of the private record, so copying that many bytes from
  // the start yields it without asking the token.
  std::copy_n(record.data(), publicHalf.size(), publicHalf.begin());
  // The lock is taken only after parsing, so a passphrase prompt runs without holding it.
  const TokenLock lock(r);
  Token token(r);
  LogIn(r, context.pins);
  RequireFreeIdentifier(r, key);
  Check(r, "VEXA_SetKeyPair", VEXA_SetKeyPair(nullptr, key.id.c_str(), 0, record.data()));
  r.Result().String("id", key.id);
  DescribeKey(r, publicHalf);
  r.Say("imported the RSA key pair '" + key.id +
        "'; SHA-256 of its public key: " + Fingerprint(publicHalf));
}

void Public(Report &r, PinOptions &pins, const KeyOptions &key) {
  // The --format check limits the value to these three keys, so at() finds an entry.
  static const std::map<std::string, KeyFormat> kFormats = {
      {"pem", KeyFormat::kPem}, {"der", KeyFormat::kDer}, {"record", KeyFormat::kRecord}};
  Token token(r);
  LogIn(r, pins);
  const PublicKeyRecord record = TokenPublicKey(r, key.id);
  const KeyFormat format = kFormats.at(key.format);
  r.Result().String("id", key.id);
  r.Result().String("format", key.format);
  DescribeKey(r, record);
  r.Output(EncodePublicKey(record, format), format == KeyFormat::kPem);
}

void Delete(Report &r, PinOptions &pins, const KeyOptions &key) {
  const TokenLock lock(r);
  Token token(r);
  LogIn(r, pins);
  const PublicKeyRecord before = TokenPublicKey(r, key.id);  // a missing key is an error
  r.Result().String("id", key.id);
  Check(r, "VEXA_DeleteKey", VEXA_DeleteKey(nullptr, key.id.c_str()));
  // VEXA_DeleteKey searches without a login, so a module that hides private
  // keys from such a search keeps the key. Say so rather than claim success.
  PublicKeyRecord probe{};
  const int32_t still = VEXA_GetPublicKey(nullptr, key.id.c_str(), 0, probe.data());
  r.Trace("VEXA_GetPublicKey -> " + std::to_string(still));
  // Any non-zero result means the key can no longer be read, which counts as deleted.
  if (still != 0) {
    r.Result().Bool("deleted", true);
    r.Say("deleted every object with the identifier '" + key.id + "'");
    return;
  }
  // Without --replace, the command fails with the explanation and the private key stays in place.
  if (!key.replace) {
    Fail("the private key '" + key.id +
         "' is still on the token: its module hides private keys from a session without login, "
         "and VEXA_DeleteKey does not log in. `vexa key delete --replace` destroys the key "
         "material by generating a throwaway key pair in its place");
  }
  // Generating under the identifier destroys the private key there first.
  Check(r, "VEXA_GenerateKeyPair", VEXA_GenerateKeyPair(nullptr, key.id.c_str(), 0, 0, 1024));
  // The fingerprint is compared with the key read before deletion: an equal value means the
  // generation left the old pair in place.
  if (Fingerprint(TokenPublicKey(r, key.id)) == Fingerprint(before)) {
    Fail("the key '" + key.id + "' was not replaced");
  }
  r.Result().Bool("deleted", false);
  r.Result().Bool("replaced", true);
  r.Say("destroyed the private key '" + key.id +
        "'; the identifier now holds a throwaway key pair that nobody has used");
}

}  // namespace

void AddKeyCommands(CLI::App &app, Context &context) {
  auto key = std::make_shared<KeyOptions>();
  CLI::App *group = app.add_subcommand("key", "generate, import, read and delete RSA key pairs");
  group->require_subcommand(1);
  PinOptions &pins = context.pins;
  // Each subcommand gets its own required --id, bound to the shared key->id.
  auto addId = [key](CLI::App *command) {
    command->add_option("--id", key->id, "the key identifier (its CKA_ID on the token)")
        ->type_name("ID")
        ->required();
  };

  CLI::App *generate =
      AddCommand(*group, context, "key", "generate", "have the token generate an RSA key pair",
                 [&pins, key](Report &r) { Generate(r, pins, *key); });
  addId(generate);
  // The range check accepts 512 to 4096 bits, but only 1024-bit keys are read back afterwards.
  generate->add_option("--bits", key->bits, "modulus length; 1024 is what the library reads back")
      ->check(CLI::Range(512, 4096))
      ->capture_default_str();
  AddPinOptions(*generate, pins, {PinRole::kUser});
  // Generate and import share this help text; delete's --replace has its own meaning and text.
  const std::string replaceHelp =
      "replace the key pair that the identifier holds (without it, a taken identifier is "
      "refused)";
  generate->add_flag("--replace", key->replace, replaceHelp);

  CLI::App *import = AddCommand(*group, context, "key", "import",
                                "import a 1024-bit RSA private key (PEM or DER, PKCS#1 or PKCS#8)",
                                [&context, key](Report &r) { Import(r, context, *key); });
  addId(import);
  AddInOption(*import, context, "the private key file");
  AddPinOptions(*import, pins, {PinRole::kUser});
  import->add_flag("--replace", key->replace, replaceHelp);
  import
      ->add_option("--passphrase-file", key->passphraseFile,
                   "the passphrase of an encrypted key, from the first line of a file (without "
                   "it, an encrypted key's passphrase is asked on the terminal)")
      ->type_name("FILE");

  CLI::App *publicKey =
      AddCommand(*group, context, "key", "public",
                 "write the public key as SubjectPublicKeyInfo (PEM or DER) or as the record",
                 [&pins, key](Report &r) { Public(r, pins, *key); });
  addId(publicKey);
  publicKey->add_option("--format", key->format, "pem, der or record (516 bytes)")
      ->check(CLI::IsMember({"pem", "der", "record"}))
      ->capture_default_str();
  AddOutOptions(*publicKey, context, "where to write the key");
  AddPinOptions(*publicKey, pins, {PinRole::kUser});

  CLI::App *remove = AddCommand(*group, context, "key", "delete",
                                "delete the key pair and every object with its identifier",
                                [&pins, key](Report &r) { Delete(r, pins, *key); });
  addId(remove);
  remove->add_flag("--replace", key->replace,
                   "when the module keeps the private key out of VEXA_DeleteKey's reach, destroy "
                   "it by generating a throwaway key pair in its place");
  AddPinOptions(*remove, pins, {PinRole::kUser});
}

}  // namespace vexa::cli
