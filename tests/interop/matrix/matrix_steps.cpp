/*
 * Runs each export of the library once, in an order that lets later steps use what earlier ones
 * made: the generated pair, the imported pair, the data object and the certificate. A Recorder
 * empties the journal before each call and reads it back afterwards. Each cell holds the result
 * and the journal's lines. When the journal is empty but the step failed, the cell instead names
 * the earlier step that should have made its object. The cells come out in kExports order, not the
 * order run, and an export never run shows "not run".
 */
#include "matrix_steps.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "blocks.h"
#include "openssl_rsa.h"
#include "vexa_tk.h"

namespace vexa::test {

namespace {

// The generated pair serves GetPublicKey, Sign and Verify. A second id keeps SetKeyPair and
// DeleteKey away from that pair.
constexpr const char *kKeyId = "matrix-key";
constexpr const char *kImportedId = "matrix-import";

// Text reinterprets a C string as bytes, and Length counts its bytes without the terminator.
const uint8_t *Text(const char *text) { return reinterpret_cast<const uint8_t *>(text); }
uint32_t Length(const char *text) { return static_cast<uint32_t>(std::strlen(text)); }
uint32_t Length(const Bytes &bytes) { return static_cast<uint32_t>(bytes.size()); }

// The exports in the order of their ordinals: the rows of the matrix.
constexpr const char *kExports[] = {
    "VEXA_Initialize",
    "VEXA_Finalize",
    "VEXA_GenerateKeyPair",
    "VEXA_SetKeyPair",
    "VEXA_GetPublicKey",
    "VEXA_PublicEncrypt",
    "VEXA_PrivateDecrypt",
    "VEXA_Sign",
    "VEXA_Verify",
    "VEXA_Encrypt",
    "VEXA_Decrypt",
    "VEXA_VerifyPin",
    "VEXA_ChangePin",
    "VEXA_UnblockPin",
    "VEXA_GenerateRandomBytes",
    "VEXA_GenerateSessionKey",
    "VEXA_GetKeyStatus",
    "VEXA_DeleteKey",
    "VEXA_WriteData",
    "VEXA_ReadData",
    "VEXA_C_Digest",
    "VEXA_SetPublicKeyCert",
    "VEXA_GetPublicKeyCert",
    "VEXA_GetICSN",
    "VEXA_Format",
};

// Calls `step` with an empty journal and keeps its result and the journal.
class Recorder {
 public:
  // `journal` is the path of the file the recording module appends to.
  explicit Recorder(std::string journal) : journal_(std::move(journal)) {}

  // `missing`: why the step fails without a refusal of the module, given
  // where an earlier step that makes its object failed. The step's result.
  int32_t Run(const char *exportName, const std::function<int32_t()> &step,
              const char *missing = nullptr) {
    // Opening with trunc empties the file, or creates it when missing. The recording module only
    // appends, so without this the earlier steps' refusals would show up in this cell too.
    std::ofstream(journal_, std::ios::trunc).close();
    const int32_t result = step();
    // For example, a result of -1 with journal lines "C_Login CKR_PIN_INCORRECT" and "C_Logout
    // CKR_USER_NOT_LOGGED_IN" gives "-1 (C_Login CKR_PIN_INCORRECT, C_Logout
    // CKR_USER_NOT_LOGGED_IN)".
    std::string text = std::to_string(result);
    std::ifstream lines(journal_);
    std::string refusals;
    for (std::string line; std::getline(lines, line);) {
      refusals += (refusals.empty() ? "" : ", ") + line;
    }
    // `missing` is used only when the step failed and the module refused nothing. A success or a
    // real refusal never carries it.
    if (refusals.empty() && result != 0 && missing != nullptr) refusals = missing;
    if (!refusals.empty()) text += " (" + refusals + ")";
    // Keyed by name, so a second Run of the same export would replace the first cell.
    cells_[exportName] = text;
    return result;
  }

  // Walks kExports so that every row appears exactly once and in ordinal order, whatever the order
  // of the steps.
  std::vector<MatrixCell> Cells() const {
    std::vector<MatrixCell> cells;
    for (const char *name : kExports) {
      const auto found = cells_.find(name);
      cells.push_back({name, found != cells_.end() ? found->second : "not run"});
    }
    return cells;
  }

 private:
  std::string journal_;
  std::map<std::string, std::string> cells_;
};

}  // namespace

std::vector<MatrixCell> RunMatrixSteps(const std::string &journal) {
  Recorder recorder(journal);
  Bytes record(VEXA_PUBLIC_KEY_RECORD_SIZE, 0);
  // These buffers have room for 256 bytes, which is more than the 128 bytes a 1024-bit key uses.
  Bytes signature(256, 0);
  Bytes sealed(256, 0);
  Bytes output(10240, 0);
  // `length` is shared by every step. room() sets it to the capacity and hands out its address,
  // and after the call it holds whatever the export left in it.
  uint32_t length = 0;
  const auto room = [&](std::size_t bytes) {
    length = static_cast<uint32_t>(bytes);
    return &length;
  };

  // The handle is discarded, and every later step passes nullptr instead.
  recorder.Run("VEXA_Initialize", [] {
    VEXA_HANDLE handle = nullptr;
    return VEXA_Initialize(&handle);
  });
  // The PIN is verified before any key, data or certificate step runs.
  recorder.Run("VEXA_VerifyPin", [] { return VEXA_VerifyPin(nullptr, 0, Text("7305"), 4); });
  const int32_t generated = recorder.Run(
      "VEXA_GenerateKeyPair", [] { return VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024); });
  // This note is used only by the steps that need the generated pair.
  const char *noKey = generated != 0 ? "no key pair: its generation failed" : nullptr;
  recorder.Run(
      "VEXA_GetPublicKey", [&] { return VEXA_GetPublicKey(nullptr, kKeyId, 0, record.data()); },
      noKey);
  const Bytes digest = Pattern(20, 0x31);
  recorder.Run(
      "VEXA_Sign",
      [&] {
        return VEXA_Sign(nullptr, kKeyId, 0, digest.data(), Length(digest), signature.data(),
                         room(signature.size()));
      },
      noKey);
  // Copied now because the next room() call overwrites `length`.
  const uint32_t signatureLength = length;
  recorder.Run(
      "VEXA_Verify",
      [&] {
        // With a nullptr record, the token's own key does the verifying.
        return VEXA_Verify(nullptr, kKeyId, 0, nullptr, signature.data(), signatureLength,
                           output.data(), room(256));
      },
      noKey);
  // A key pair OpenSSL made, imported; encryption to its record (the
  // private record starts with it), decrypted on the token.
  Pkey imported = GenerateRsa1024();
  // The private record begins with the public record, so the same buffer also serves as the record
  // in PublicEncrypt below.
  Bytes privateRecord = PrivateRecordOf(imported.get());
  const int32_t importedResult = recorder.Run("VEXA_SetKeyPair", [&] {
    return VEXA_SetKeyPair(nullptr, kImportedId, 0, privateRecord.data());
  });
  const Bytes secret = Pattern(48, 0x17);
  recorder.Run("VEXA_PublicEncrypt", [&] {
    return VEXA_PublicEncrypt(nullptr, kImportedId, 0, privateRecord.data(), secret.data(),
                              Length(secret), sealed.data(), room(sealed.size()));
  });
  // Kept for the same reason as signatureLength.
  const uint32_t sealedLength = length;
  recorder.Run(
      "VEXA_PrivateDecrypt",
      [&] {
        return VEXA_PrivateDecrypt(nullptr, kImportedId, 0, sealed.data(), sealedLength,
                                   output.data(), room(256));
      },
      importedResult != 0 ? "no key pair: its import failed" : nullptr);
  recorder.Run("VEXA_DeleteKey", [] { return VEXA_DeleteKey(nullptr, kImportedId); });
  // The 2000 bytes are read back into `output`, whose 10240 bytes room() offers in full.
  const Bytes notes = Pattern(2000, 0x11);
  const int32_t written = recorder.Run("VEXA_WriteData", [&] {
    return VEXA_WriteData(nullptr, "notes", notes.data(), Length(notes));
  });
  recorder.Run(
      "VEXA_ReadData", [&] { return VEXA_ReadData(nullptr, "notes", output.data(), room(10240)); },
      written != 0 ? "no object: writing it failed" : nullptr);
  const Bytes certificate = Pattern(1200, 0x30);
  const int32_t stored = recorder.Run("VEXA_SetPublicKeyCert", [&] {
    return VEXA_SetPublicKeyCert(nullptr, "cert", certificate.data(), Length(certificate));
  });
  recorder.Run(
      "VEXA_GetPublicKeyCert",
      [&] {
        return VEXA_GetPublicKeyCert(nullptr, "cert", output.data(),
                                     room(VEXA_CERTIFICATE_BUFFER_SIZE));
      },
      stored != 0 ? "no object: storing it failed" : nullptr);
  recorder.Run("VEXA_GenerateRandomBytes",
               [&] { return VEXA_GenerateRandomBytes(nullptr, output.data(), 32); });
  recorder.Run("VEXA_GenerateSessionKey",
               [&] { return VEXA_GenerateSessionKey(nullptr, output.data(), 16); });
  const Bytes key = Pattern(16, 0x0B);
  const Bytes plain = Pattern(32, 0x21);
  recorder.Run("VEXA_Encrypt", [&] {
    return VEXA_Encrypt(nullptr, 0, 0, key.data(), 0, plain.data(), Length(plain), output.data(),
                        room(32));
  });
  recorder.Run("VEXA_Decrypt", [&] {
    return VEXA_Decrypt(nullptr, 0, 0, key.data(), 0, plain.data(), Length(plain), output.data(),
                        room(32));
  });
  recorder.Run("VEXA_GetICSN", [&] { return VEXA_GetICSN(nullptr, output.data()); });
  // These run late, after every step that relies on the PIN verified at the start.
  recorder.Run("VEXA_ChangePin",
               [] { return VEXA_ChangePin(nullptr, 0, Text("7305"), 4, Text("2468"), 4); });
  recorder.Run("VEXA_UnblockPin", [] {
    return VEXA_UnblockPin(nullptr, Text("806427"), Length("806427"), Text("7305"), 4);
  });
  recorder.Run("VEXA_GetKeyStatus", [] { return VEXA_GetKeyStatus(); });
  recorder.Run("VEXA_C_Digest", [] { return VEXA_C_Digest(); });
  // Format comes just before Finalize, after every other step has used the token.
  recorder.Run("VEXA_Format", [] { return VEXA_Format(); });
  recorder.Run("VEXA_Finalize", [] { return VEXA_Finalize(); });
  return recorder.Cells();
}

}  // namespace vexa::test
