// vexa sign | verify | encrypt | decrypt: RSA with the token's keys, and the
// library's software verifier.
#include <CLI/CLI.hpp>

#include <memory>

#include "commands.h"
#include "errors.h"
#include "signatures.h"
#include "token.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// The largest input of VEXA_Sign, VEXA_PublicEncrypt and VEXA_PrivateDecrypt.
constexpr std::size_t kMaxRsaInput = 256;

struct RsaOptions {
  std::string id;
  std::string pubkey;
  std::string digest;
  std::string data;
  bool raw = false;
};

Bytes LimitedInput(const Context &context, const char *what) {
  Bytes input = ReadCommandInput(context);
  if (input.size() > kMaxRsaInput) {
    Usage(InputName(context) + " holds " + std::to_string(input.size()) + " bytes; " + what +
          " takes at most 256");
  }
  return input;
}

std::size_t KeyBytes(const PublicKeyRecord &record) { return (ModulusBits(record) + 7) / 8; }

// Refuses (exit 2) input that PKCS#1 v1.5 under a key of `keyBytes` cannot
// take: more than keyBytes - 11 bytes, unless a whole block.
void RequireFits(std::size_t size, std::size_t keyBytes, const std::string &name,
                 const std::string &operation, const std::string &hint) {
  if (size + 11 <= keyBytes || size == keyBytes) return;
  Usage(name + " has " + std::to_string(size) + " bytes; a " + std::to_string(keyBytes * 8) +
        "-bit key " + operation + " at most " + std::to_string(keyBytes - 11) +
        " bytes (n - 11), or a whole " + std::to_string(keyBytes) + "-byte block" + hint);
}

// The public half of the token's key pair `id` when the library can read
// it (1024-bit keys); nothing otherwise, and the export that uses the key
// reports what is wrong.
std::optional<PublicKeyRecord> ReadableTokenKey(const Report &r, const std::string &id) {
  PublicKeyRecord record{};
  const int32_t result = VEXA_GetPublicKey(nullptr, id.c_str(), 0, record.data());
  r.Trace("VEXA_GetPublicKey -> " + std::to_string(result) + " (the key's size)");
  if (result != 0) return std::nullopt;
  return record;
}

void Sign(Report &r, Context &context, const RsaOptions &o) {
  Bytes data;
  if (o.digest.empty()) {
    data = LimitedInput(context, "sign (without --digest)");
  } else {
    data = DigestInfoOfFile(o.digest, CommandInputPath(context));
    r.Result().String("digest", o.digest);
  }
  Token token(r);
  LogIn(r, context.pins);
  if (const std::optional<PublicKeyRecord> key = ReadableTokenKey(r, o.id)) {
    RequireFits(data.size(), KeyBytes(*key),
                o.digest.empty() ? InputName(context) : "the DigestInfo", "signs",
                "; a message of any length is signed with --digest ALG");
  }
  Bytes signature(kMaxRsaInput);
  auto length = static_cast<uint32_t>(signature.size());
  Check(r, "VEXA_Sign",
        VEXA_Sign(nullptr, o.id.c_str(), 0, data.data(), static_cast<uint32_t>(data.size()),
                  signature.data(), &length));
  signature.resize(length);
  r.Result().String("id", o.id);
  r.Result().Int("signed_length", static_cast<int64_t>(data.size()));
  r.Say("signed " + std::to_string(data.size()) + " bytes with '" + o.id + "'");
  r.Output(std::move(signature));
}

// The data that a block signed without a digest carries, read up to one
// byte more than the block holds: nothing when it is longer than that.
std::optional<Bytes> DataToCompare(const std::string &path, std::size_t blockSize) {
  Bytes data;
  bool longer = false;
  ReadPieces(path, [&](std::span<const uint8_t> piece) {
    if (longer) return;
    data.insert(data.end(), piece.begin(), piece.end());
    longer = data.size() > blockSize;
  });
  if (longer) return std::nullopt;
  return data;
}

// Whether the recovered block carries what was signed; `why` says how not.
bool Judge(Report &r, const Bytes &block, const RsaOptions &o, std::string &why) {
  const std::optional<Bytes> payload = Type01Payload(block);
  if (payload) r.Result().String("payload_hex", ToHex(*payload));
  if (o.data.empty()) {
    why = "the recovered block is no PKCS#1 signature block (type 01)";
    return payload.has_value();
  }
  const std::optional<Bytes> expected =
      o.digest.empty() ? DataToCompare(o.data, block.size()) : DigestInfoOfFile(o.digest, o.data);
  if (!expected) {
    why = "the data is longer than the " + std::to_string(block.size()) +
          "-byte block, which cannot carry it whole (a message signed by its hash needs "
          "--digest ALG)";
    return false;
  }
  if (expected->size() == block.size()) {
    why = "the recovered block differs from the data";
    return block == *expected;  // a block signed raw
  }
  why = payload
            ? "the signature carries other data" + std::string(o.digest.empty() ? "" : " (hash)")
            : "the recovered block is no PKCS#1 signature block (type 01)";
  return payload && *payload == *expected;
}

// The library's verifier: the block as VEXA_Verify recovers it, with the
// token's key (--id) or the record.
Bytes RecoverWithLibrary(const Report &r, const RsaOptions &o, const PublicKeyRecord &record,
                         const Bytes &signature) {
  Bytes block(VEXA_VERIFY_OUTPUT_SIZE);
  auto length = static_cast<uint32_t>(block.size());
  Check(r, "VEXA_Verify",
        VEXA_Verify(nullptr, o.id.c_str(), 0, o.pubkey.empty() ? nullptr : record.data(),
                    signature.data(), static_cast<uint32_t>(signature.size()), block.data(),
                    &length));
  block.resize(length);
  return block;
}

// libcrypto's public-key operation, for keys whose block is not the 128
// bytes that VEXA_Verify hands back. Refuses as the library's verifier does.
Bytes RecoverWithLibcrypto(const PublicKeyRecord &record, const Bytes &signature) {
  const std::size_t keyBytes = KeyBytes(record);
  if (signature.size() != keyBytes) {
    throw CliError(Exit::kBadSignature,
                   "the signature does not verify: it has " + std::to_string(signature.size()) +
                       " bytes, and a signature under this key has " + std::to_string(keyBytes));
  }
  std::optional<Bytes> block = OpensslRecover(record, signature);
  if (!block) {
    throw CliError(Exit::kBadSignature,
                   "the signature does not verify: it is no valid value for this key (not "
                   "below the modulus)");
  }
  return std::move(*block);
}

void Verify(Report &r, Context &context, const RsaOptions &o) {
  if (o.id.empty() == o.pubkey.empty()) Usage("give the key with --id or --pubkey");
  if (!o.digest.empty() && o.data.empty()) Usage("--digest needs the signed message in --data");
  if (o.data == "-" && IsStdio(context.options.in)) {
    Usage(
        "the signature and the data cannot both come from standard input: give the "
        "signature with --in FILE");
  }
  const Bytes signature = LimitedInput(context, "verify");
  PublicKeyRecord record{};
  std::unique_ptr<Token> token;
  if (o.pubkey.empty()) {
    token = std::make_unique<Token>(r);
    LogIn(r, context.pins);
    record = TokenPublicKey(r, o.id);
  } else {
    record = PublicRecordFromKey(ReadInput(o.pubkey), "'" + o.pubkey + "'");
  }
  // VEXA_Verify hands back the first 128 bytes of the recovered block: all
  // of it for a 1024-bit key only. Other sizes are judged by libcrypto.
  const int bits = ModulusBits(record);
  const bool library = KeyBytes(record) == VEXA_VERIFY_OUTPUT_SIZE;
  r.Result().String("engine", library ? "vexa_tk" : "libcrypto");
  if (!library) {
    r.Trace("a " + std::to_string(bits) +
            "-bit key: libcrypto recovers the block (VEXA_Verify hands back 128 bytes of it)");
  }
  Bytes block = library ? RecoverWithLibrary(r, o, record, signature)
                        : RecoverWithLibcrypto(record, signature);
  const std::string engine =
      library ? " (the library's verifier)"
              : " (libcrypto: the library's verifier hands back only 128 bytes of a " +
                    std::to_string(bits) + "-bit key's block)";
  if (o.raw) {
    r.Say("recovered the " + std::to_string(block.size()) + "-byte block" + engine);
    r.Output(std::move(block));
    return;
  }
  std::string why;
  const bool verified = Judge(r, block, o, why);
  r.Result().Bool("verified", verified);
  if (!verified) throw CliError(Exit::kBadSignature, "the signature does not verify: " + why);
  r.Say((o.data.empty() ? "signature verifies: a PKCS#1 v1.5 block under the key"
                        : "signature verifies: it carries the data") +
        engine);
  if (!context.options.out.empty()) r.Output(std::move(block));
}

void Encrypt(Report &r, Context &context, const RsaOptions &o) {
  if (o.id.empty() == o.pubkey.empty()) Usage("give the key with --id or --pubkey");
  const Bytes data = LimitedInput(context, "encrypt");
  PublicKeyRecord record{};
  if (!o.pubkey.empty()) {
    record = PublicRecordFromKey(ReadInput(o.pubkey), "'" + o.pubkey + "'");
    RequireFits(data.size(), KeyBytes(record), InputName(context), "encrypts", "");
  }
  Token token(r);
  // VEXA_PublicEncrypt logs in with the library's PIN cache whatever key it
  // is given: verifying the PIN first makes that login the user's own,
  // where an empty cache would cost a try on modules that count it.
  LogIn(r, context.pins);
  if (o.pubkey.empty()) {
    // The token keeps no public-key object for its key pairs: read the
    // public half and hand it to VEXA_PublicEncrypt as a record.
    record = TokenPublicKey(r, o.id);
    RequireFits(data.size(), KeyBytes(record), InputName(context), "encrypts", "");
  }
  Bytes out(kMaxRsaInput);
  auto length = static_cast<uint32_t>(out.size());
  Check(r, "VEXA_PublicEncrypt",
        VEXA_PublicEncrypt(nullptr, o.id.c_str(), 0, record.data(), data.data(),
                           static_cast<uint32_t>(data.size()), out.data(), &length));
  out.resize(length);
  r.Say("encrypted " + std::to_string(data.size()) + " bytes");
  r.Output(std::move(out));
}

void Decrypt(Report &r, Context &context, const RsaOptions &o) {
  const Bytes data = LimitedInput(context, "decrypt");
  Token token(r);
  LogIn(r, context.pins);
  // VEXA_PrivateDecrypt reads the public half first, and gives one code for
  // a missing key and one whose public half it cannot read: this read tells
  // them apart.
  const std::size_t keyBytes = KeyBytes(TokenPublicKey(r, o.id));
  if (data.size() != keyBytes) {
    Usage(InputName(context) + " has " + std::to_string(data.size()) +
          " bytes; a ciphertext under a " + std::to_string(keyBytes * 8) + "-bit key has exactly " +
          std::to_string(keyBytes) + " bytes");
  }
  Bytes out(kMaxRsaInput);
  auto length = static_cast<uint32_t>(out.size());
  Check(r, "VEXA_PrivateDecrypt",
        VEXA_PrivateDecrypt(nullptr, o.id.c_str(), 0, data.data(),
                            static_cast<uint32_t>(data.size()), out.data(), &length));
  out.resize(length);
  r.Say("decrypted " + std::to_string(length) + " bytes");
  r.Output(std::move(out));
}

}  // namespace

void AddRsaCommands(CLI::App &app, Context &context) {
  auto o = std::make_shared<RsaOptions>();
  PinOptions &pins = context.pins;
  const auto digests =
      CLI::IsMember(std::vector<std::string>(std::begin(kDigests), std::end(kDigests)));
  const std::string idHelp = "the key identifier on the token";

  CLI::App *sign = AddCommand(
      app, context, "", "sign",
      "sign data (at most 256 bytes; a 128-byte block is signed as a block) or, with --digest, "
      "the hash of a message",
      [&context, o](Report &r) { Sign(r, context, *o); });
  sign->add_option("--id", o->id, idHelp)->type_name("ID")->required();
  sign->add_option("--digest", o->digest,
                   "hash the input and sign its DigestInfo: a standard RSASSA-PKCS1-v1_5 "
                   "signature (sha1, sha224, sha256, sha384, sha512)")
      ->type_name("ALG")
      ->check(digests);
  AddInOption(*sign, context, "the data or message");
  AddOutOptions(*sign, context, "where to write the signature");
  AddPinOptions(*sign, pins, {PinRole::kUser});

  CLI::App *verify =
      AddCommand(app, context, "", "verify",
                 "recover a signature's block with the library's software verifier and check it",
                 [&context, o](Report &r) { Verify(r, context, *o); });
  CLI::Option *id =
      verify->add_option("--id", o->id, "read the public key from the token")->type_name("ID");
  verify->add_option("--pubkey", o->pubkey, "a public key file (PEM or DER, or a 516-byte record)")
      ->type_name("FILE")
      ->excludes(id);
  verify
      ->add_option("--data", o->data,
                   "the signed data (or, with --digest, message): the signature must carry it")
      ->type_name("FILE");
  verify->add_option("--digest", o->digest, "the signature carries the DigestInfo of --data")
      ->type_name("ALG")
      ->check(digests);
  verify->add_flag("--raw", o->raw, "only recover the block and write it; judge nothing");
  AddInOption(*verify, context, "the signature");
  AddOutOptions(*verify, context, "where to write the recovered 128-byte block");
  AddPinOptions(*verify, pins, {PinRole::kUser});

  CLI::App *encrypt = AddCommand(app, context, "", "encrypt",
                                 "encrypt on the token with RSA PKCS#1 v1.5 (at most 117 bytes "
                                 "for a 1024-bit key)",
                                 [&context, o](Report &r) { Encrypt(r, context, *o); });
  CLI::Option *encryptId =
      encrypt->add_option("--id", o->id, "the key pair on the token")->type_name("ID");
  encrypt->add_option("--pubkey", o->pubkey, "a public key file (PEM or DER, or a 516-byte record)")
      ->type_name("FILE")
      ->excludes(encryptId);
  AddInOption(*encrypt, context, "the data");
  AddOutOptions(*encrypt, context, "where to write the ciphertext");
  AddPinOptions(*encrypt, pins, {PinRole::kUser});

  CLI::App *decrypt =
      AddCommand(app, context, "", "decrypt", "decrypt with a private key on the token",
                 [&context, o](Report &r) { Decrypt(r, context, *o); });
  decrypt->add_option("--id", o->id, idHelp)->type_name("ID")->required();
  AddInOption(*decrypt, context, "the ciphertext");
  AddOutOptions(*decrypt, context, "where to write the plaintext");
  AddPinOptions(*decrypt, pins, {PinRole::kUser});
}

}  // namespace vexa::cli
