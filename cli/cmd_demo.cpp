// vexa demo: the walkthrough. Formats the token, then runs one of each kind
// of operation through the exports, one line a step, and stops at the first
// step that fails.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "commands.h"
#include "errors.h"
#include "signatures.h"
#include "token.h"
#include "token_lock.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// The user PIN that formatting sets.
constexpr std::string_view kFormattedUserPin = "7305";
// The same identifier and label serve every run, and each run starts by formatting the token.
constexpr const char *kKeyId = "demo-key";
constexpr const char *kDataLabel = "demo-data";
constexpr const char *kDigest = "sha256";

// One walkthrough step: run returns its detail or throws CliError, and Demo reports that error as
// a failure unless skip turns it into a reason.
struct Step {
  const char *name;
  std::function<std::string()> run;  // returns the detail shown after "ok"
  // For a step that a module may lack the means for: the reason to skip it
  // after this error, or nothing when the error is a failure.
  std::function<std::optional<std::string>(const CliError &)> skip = nullptr;
};

// The cipher step on a module without the session-key cipher: VEXA_Encrypt
// cannot load the key (-60, C_GenerateKey), as on SoftHSM2 and openCryptoki.
std::optional<std::string> WithoutCipher(const CliError &error) {
  // Only this exact pair of export and code counts as a missing cipher; any other error, or one
  // without a code, stays a failure.
  if (!error.HasCode() || error.ExportName() != "VEXA_Encrypt" || error.Code() != -60) {
    return std::nullopt;
  }
  return std::string(
      "the module cannot load a session key (VEXA_Encrypt -60): it does not offer the "
      "session-key cipher (mechanism 0x80000021)");
}

void Expect(bool condition, const std::string &failure) {
  if (!condition) Fail(failure);
}

Bytes Random(const Report &r, uint32_t count) {
  Bytes out(count);
  Check(r, "VEXA_GenerateRandomBytes", VEXA_GenerateRandomBytes(nullptr, out.data(), count));
  return out;
}

// Reads into a 10240-byte buffer: length goes in as the capacity and comes back as the object's
// size, and the buffer is shrunk to that size.
Bytes ReadData(const Report &r, const char *label) {
  Bytes value(10240);
  auto length = static_cast<uint32_t>(value.size());
  Check(r, "VEXA_ReadData", VEXA_ReadData(nullptr, label, value.data(), &length));
  value.resize(length);
  return value;
}

// What the steps share: the key's public half, the message and signature.
struct DemoState {
  Token token;
  PublicKeyRecord record{};
  Bytes message = ToBytes("vexa_tk walkthrough: one message, signed on the token");
  Bytes signature;
  explicit DemoState(const Report &r) : token(r, false) {}
};

// Order matters: the login follows formatting, key generation precedes every step that uses
// kKeyId, and signing fills the signature that the two verify steps check. Every lambda captures r
// and s by reference, so both must outlive the returned steps.
std::vector<Step> Steps(const Report &r, DemoState &s) {
  return {
      {"initialise",
       [&] {
         s.token.Rebind();
         return "VEXA_Initialize bound " + ModulePath();
       }},
      {"format",
       [&] {
         Check(r, "VEXA_Format", VEXA_Format());
         // After formatting, the token is marked unbound and bound again, so the later steps run
         // on a fresh binding.
         s.token.MarkUnbound();
         s.token.Rebind();
         return std::string("personalised, container record written, bound again");
       }},
      {"verify the PIN",
       [&] {
         Secret pin;
         for (char c : kFormattedUserPin) pin.Append(c);
         LogIn(r, pin);
         return std::string("the token accepted the user PIN that formatting sets");
       }},
      {"generate a key pair",
       [&] {
         // 1024 bits is the length the public key is read back at, which the next step checks.
         Check(r, "VEXA_GenerateKeyPair", VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024));
         return std::string("1024-bit RSA key pair '") + kKeyId + "' on the token";
       }},
      {"read its public key",
       [&] {
         s.record = TokenPublicKey(r, kKeyId);
         const Bytes pem = EncodePublicKey(s.record, KeyFormat::kPem);
         Expect(ModulusBits(s.record) == 1024, "the public key is not 1024 bits");
         return std::to_string(ModulusBits(s.record)) + " bits, " + std::to_string(pem.size()) +
                "-byte PEM, SHA-256 " + Fingerprint(s.record).substr(0, 16) + "...";
       }},
      {"sign a digest",
       [&] {
         const Bytes info = DigestInfo(kDigest, s.message);
         // 256 bytes leaves room for keys up to 2048 bits; length comes back as the signature's
         // actual size, 128 bytes for this 1024-bit key.
         s.signature.assign(256, 0);
         auto length = static_cast<uint32_t>(s.signature.size());
         Check(r, "VEXA_Sign",
               VEXA_Sign(nullptr, kKeyId, 0, info.data(), static_cast<uint32_t>(info.size()),
                         s.signature.data(), &length));
         s.signature.resize(length);
         return std::to_string(length) + "-byte signature over the SHA-256 DigestInfo";
       }},
      {"verify (software verifier)",
       [&] {
         // The recovered block has the modulus length, 128 bytes for the 1024-bit key, so this
         // buffer fits it exactly.
         Bytes block(128);
         auto length = static_cast<uint32_t>(block.size());
         Check(r, "VEXA_Verify",
               VEXA_Verify(nullptr, kKeyId, 0, s.record.data(), s.signature.data(),
                           static_cast<uint32_t>(s.signature.size()), block.data(), &length));
         // The payload after the block's type 01 padding must equal the DigestInfo that the sign
         // step passed in, which ties the block to that signature.
         const std::optional<Bytes> payload = Type01Payload(block);
         Expect(payload && *payload == DigestInfo(kDigest, s.message),
                "the recovered block does not carry the signed DigestInfo");
         return std::string("VEXA_Verify recovers the PKCS#1 block with the DigestInfo");
       }},
      {"verify (OpenSSL)",
       [&] {
         Expect(OpensslVerify(s.record, kDigest, s.message, s.signature),
                "OpenSSL rejects the signature");
         // Flipping the low bit of the first byte makes a different message, which the same
         // signature must fail to verify.
         Bytes tampered = s.message;
         tampered[0] ^= 1;
         Expect(!OpensslVerify(s.record, kDigest, tampered, s.signature),
                "OpenSSL accepts the signature for another message");
         return std::string("RSASSA-PKCS1-v1_5 with SHA-256 verifies; a changed message fails");
       }},
      {"encrypt and decrypt",
       [&] {
         const Bytes plain = Random(r, 32);
         // OpenSSL encrypts under the same public record, so the loop below checks that the token
         // decrypts ciphertext from either side.
         const Bytes byOpenssl = OpensslEncrypt(s.record, plain);
         Bytes byToken(256);
         auto length = static_cast<uint32_t>(byToken.size());
         Check(r, "VEXA_PublicEncrypt",
               VEXA_PublicEncrypt(nullptr, kKeyId, 0, s.record.data(), plain.data(),
                                  static_cast<uint32_t>(plain.size()), byToken.data(), &length));
         byToken.resize(length);
         // Both ciphertexts must give back the same plaintext; length is reset to the buffer size
         // before each call, because the previous call overwrote it.
         for (const Bytes *cipher : std::initializer_list<const Bytes *>{&byToken, &byOpenssl}) {
           Bytes out(256);
           length = static_cast<uint32_t>(out.size());
           Check(r, "VEXA_PrivateDecrypt",
                 VEXA_PrivateDecrypt(nullptr, kKeyId, 0, cipher->data(),
                                     static_cast<uint32_t>(cipher->size()), out.data(), &length));
           out.resize(length);
           Expect(out == plain, "decryption does not give back the plaintext");
         }
         return std::string("32 bytes; the token's and OpenSSL's ciphertexts both decrypt");
       }},
      {"write and read a data object",
       [&] {
         const Bytes value = Random(r, 200);
         Check(r, "VEXA_WriteData",
               VEXA_WriteData(nullptr, kDataLabel, value.data(),
                              static_cast<uint32_t>(value.size())));
         Expect(ReadData(r, kDataLabel) == value, "the data read back differs");
         return std::to_string(value.size()) + " bytes under '" + kDataLabel + "' read back";
       }},
      {"read the container record",
       [&] {
         // file_CSP is the record that formatting writes; the detail text is fixed and is not
         // measured from the read.
         Expect(IsContainerRecord(ReadData(r, "file_CSP")), "'file_CSP' is no container record");
         return std::string("'file_CSP': 956 bytes, magic A1A2A3A4");
       }},
      {"cipher round trip",
       [&] {
         WipedBytes<VEXA_SESSION_KEY_SIZE> key;
         Check(r, "VEXA_GenerateSessionKey",
               VEXA_GenerateSessionKey(nullptr, key.data(), key.size()));
         const Bytes plain = Random(r, 64);
         // The ciphertext buffer gets 16 bytes more than the plaintext, and decryption gets the
         // same margin over the ciphertext.
         Bytes cipher(plain.size() + 16);
         auto length = static_cast<uint32_t>(cipher.size());
         Check(r, "VEXA_Encrypt",
               VEXA_Encrypt(nullptr, 0, 0, key.data(), 0, plain.data(),
                            static_cast<uint32_t>(plain.size()), cipher.data(), &length));
         cipher.resize(length);
         Bytes back(cipher.size() + 16);
         length = static_cast<uint32_t>(back.size());
         Check(r, "VEXA_Decrypt",
               VEXA_Decrypt(nullptr, 0, 0, key.data(), 0, cipher.data(),
                            static_cast<uint32_t>(cipher.size()), back.data(), &length));
         back.resize(length);
         // Both checks are needed: a ciphertext equal to the plaintext would pass the round-trip
         // check alone.
         Expect(cipher != plain, "the ciphertext equals the plaintext");
         Expect(back == plain, "decryption does not give back the plaintext");
         return std::string("64 bytes under a fresh session key, encrypted and decrypted");
       },
       WithoutCipher},
      {"random bytes", [&] { return "32 bytes: " + ToHex(Random(r, 32)); }},
      {"serial number",
       [&] {
         uint8_t icsn[VEXA_ICSN_SIZE] = {};
         Check(r, "VEXA_GetICSN", VEXA_GetICSN(nullptr, icsn));
         return "'" + SerialText(icsn) + "'";
       }},
      {"finalize",
       [&] {
         s.token.MarkUnbound();
         Check(r, "VEXA_Finalize", VEXA_Finalize());
         return std::string("VEXA_Finalize unbound the module");
       }},
  };
}

// The lock, the state and the steps live until the loop ends, which the steps' reference captures
// need.
void Demo(Report &r, bool yes) {
  RequireConfirmation(yes, "the demo formats the token: its keys and objects may be lost");
  const TokenLock lock(r);
  DemoState state(r);
  const std::vector<Step> steps = Steps(r, state);
  Json list = Json::Array();
  int number = 0;
  int skipped = 0;
  for (const Step &step : steps) {
    ++number;
    char head[80];
    // For example, the third of the fifteen steps prints "[ 3/15] verify the PIN" with the name
    // padded to 30 columns; snprintf truncates anything past head's 80 bytes.
    std::snprintf(head, sizeof head, "[%2d/%zu] %-30s", number, steps.size(), step.name);
    Json entry = Json::Object();
    entry.String("step", step.name);
    try {
      const std::string detail = step.run();
      r.Progress(std::string(head) + " ok    " + detail);
      entry.Bool("ok", true).Bool("skipped", false).String("detail", detail);
      list.Push(entry);
    } catch (const CliError &error) {
      // A step without skip, or whose skip returns nothing for this error, falls through to
      // failure.
      if (const std::optional<std::string> reason = step.skip ? step.skip(error) : std::nullopt) {
        // Not a failure: the module lacks what the step needs.
        ++skipped;
        r.Progress(std::string(head) + " skipped " + *reason);
        entry.Bool("ok", false).Bool("skipped", true).String("detail", *reason);
        list.Push(entry);
        continue;
      }
      // The steps so far, the failed one included, go into the result before the rethrow, so the
      // JSON report shows where the walk stopped; no later step runs.
      r.Progress(std::string(head) + " FAILED");
      entry.Bool("ok", false).Bool("skipped", false).String("detail", error.what());
      list.Push(entry);
      r.Result().Member("steps", list);
      throw;
    }
  }
  r.Result().Member("steps", list);
  // Skipped steps are not counted as passed: fifteen steps with the cipher step skipped read "14
  // steps passed, 1 skipped".
  const std::size_t passed = steps.size() - static_cast<std::size_t>(skipped);
  r.Say(skipped == 0
            ? "all " + std::to_string(steps.size()) + " steps passed"
            : std::to_string(passed) + " steps passed, " + std::to_string(skipped) + " skipped");
}

}  // namespace

void AddDemoCommand(CLI::App &app, Context &context) {
  // Shared with the command's lambda, so the value parsed into the flag is read when the command
  // runs.
  auto yes = std::make_shared<bool>(false);
  CLI::App *demo = AddCommand(
      app, context, "", "demo",
      "walk through the library on the token in use, step by step (formats the token first)",
      [yes](Report &r) { Demo(r, *yes); });
  demo->add_flag("-y,--yes", *yes, "do not ask for confirmation before formatting");
}

}  // namespace vexa::cli
