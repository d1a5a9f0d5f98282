/*
 * Maps the library exports' result codes to vexa's exit codes and user messages, and defines the
 * error type that commands throw. A fixed table pairs each export and code with the failed step,
 * an Exit class, a description and advice. FindResultCode looks up rows in it, and ResultError
 * turns a result into a CliError. Positive VEXA_Sign results are read as PKCS#11 login refusals,
 * and codes the table lacks get a generic message. Usage and Fail throw code-less CliErrors for
 * problems that do not come from the library.
 */
#include "errors.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vexa::cli {
namespace {

// Advice shared by many rows.
constexpr std::string_view kNoSession = "could not open a session on the token";
// These advice texts are shared by rows of several exports, so the same kind of failure reads
// alike whichever export reported it.
constexpr std::string_view kCheckToken =
    "check that the token is present and not held by another program, then retry; "
    "`vexa info` shows what the library finds";
constexpr std::string_view kSearchRefused = "the token refused to start the search";
constexpr std::string_view kRetry =
    "retry; if it keeps failing the token or its module is at fault";
constexpr std::string_view kNoKey = "no key pair with this identifier is on the token";
constexpr std::string_view kNoReadableKey =
    "no key pair with this identifier is on the token, or the library cannot read its public "
    "half (it reads the public half of 1024-bit keys only)";
// The library returns one code for a wrong PIN and a locked PIN, so this advice has to cover both
// cases.
constexpr std::string_view kWrongOrLocked =
    "check the PIN; each refusal costs a try, and a PIN that is right but refused is locked: "
    "`vexa pin unblock` with the security officer's PIN sets a new one";
constexpr std::string_view kMakeKey =
    "check the identifier (case matters); `vexa key generate` or `vexa key import` makes one";

// Export names are compared as exact strings in FindResultCode, so each row's name must equal the
// name the caller passes. kSign is also compared in ResultError to choose the module-result path.
constexpr std::string_view kGetPublicKey = "VEXA_GetPublicKey";
constexpr std::string_view kVerify = "VEXA_Verify";
constexpr std::string_view kRandom = "VEXA_GenerateRandomBytes";
constexpr std::string_view kSessionKey = "VEXA_GenerateSessionKey";
constexpr std::string_view kFormat = "VEXA_Format";
constexpr std::string_view kGetCert = "VEXA_GetPublicKeyCert";
constexpr std::string_view kSign = "VEXA_Sign";
constexpr std::string_view kEncryptPub = "VEXA_PublicEncrypt";
constexpr std::string_view kDecryptPriv = "VEXA_PrivateDecrypt";
constexpr std::string_view kWrite = "VEXA_WriteData";
constexpr std::string_view kSetCert = "VEXA_SetPublicKeyCert";
constexpr std::string_view kRead = "VEXA_ReadData";
constexpr std::string_view kEncrypt = "VEXA_Encrypt";
constexpr std::string_view kDecrypt = "VEXA_Decrypt";

using enum Exit;

// Every result the 25 exports return, in the order of the public header.
// clang-format off
constexpr std::array kResultCodes = {
    ResultCode{-1, {"VEXA_Initialize"}, "loading the PKCS#11 module (or it offers no function list)", kNoToken, "no PKCS#11 module could be loaded", "the library loads `norvalep11v211.dll` from a folder on LD_LIBRARY_PATH, else from its own folder; put the module there"},
    ResultCode{-2, {"VEXA_Initialize"}, "C_Initialize (not 0, not 0x191)", kNoToken, "the PKCS#11 module failed to initialise", "check the module's configuration (SoftHSM2: SOFTHSM2_CONF and its token folder); with the soft token vexa says what is wrong with its store"},
    ResultCode{-3, {"VEXA_Initialize"}, "first C_GetSlotList, or no token", kNoToken, "the module reports no slot holding a token", "insert the token or check the reader; the library looks at six slots at most"},
    ResultCode{-4, {"VEXA_Initialize"}, "second C_GetSlotList, or no token", kNoToken, "the module's second slot query found no token", "the token went away while the library was binding; insert it and retry"},
    ResultCode{-5, {kGetPublicKey}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-6, {kGetPublicKey}, "C_FindObjectsInit", kFailed, kSearchRefused, kRetry},
    ResultCode{-6, {kVerify}, "encoding the public key", kFailed, "the public key cannot be encoded (its modulus or exponent is zero or too long)", "check the public key"},
    ResultCode{-6, {kRandom, kSessionKey}, "C_GenerateRandom", kFailed, "the token's random generator failed", kRetry},
    ResultCode{-6, {kFormat}, "loading the personalisation library or finding its entry points", kNoToken, "the personalisation library `init_kelvoru_sc.dll` could not be loaded; nothing on the token was changed", "put it next to the library or in a folder on LD_LIBRARY_PATH"},
    ResultCode{-7, {kGetPublicKey}, "the key search", kNotFound, kNoKey, kMakeKey},
    ResultCode{-7, {kFormat}, "the first VEXA_Initialize", kNoToken, "formatting found no module or no token; nothing on the token was changed", "`vexa info` shows what is missing"},
    ResultCode{-8, {kGetPublicKey}, "C_GetAttributeValue", kFailed, "the key's public half cannot be read: the library reads the public half of 1024-bit keys only", "give the public key as a file (--pubkey) where the command takes one, or make the key pair again with --bits 1024"},
    ResultCode{-8, {kFormat}, "Init_DoPrvInit", kFailed, "the personalisation library's first step (Init_DoPrvInit) failed: it initialises the token (C_InitToken, which erases every key and object), then logs in as security officer and sets the user PIN, so the token may be unchanged or erased and without a user PIN", "find the cause (the stand-in needs the token's officer PIN to be the one formatting sets), then run `vexa format` again"},
    ResultCode{-9, {kGetCert}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-9, {kFormat}, "Init_DoPKInit", kFailed, "the personalisation library's second step (Init_DoPKInit, the proof of the new user PIN) failed after the first had initialised the token: its keys and objects are erased and its PINs set anew", "run `vexa format` again"},
    ResultCode{-10, {kGetCert}, "C_FindObjectsInit", kFailed, kSearchRefused, kRetry},
    ResultCode{-10, {kFormat}, "the second VEXA_Initialize", kNoToken, "the token was personalised (keys and objects erased, PINs set anew) but could not be bound again to write its container record", "check it with `vexa info`, then run `vexa format` again"},
    ResultCode{-11, {kGetCert}, "C_FindObjects, or no object", kNotFound, "no certificate or data object under this label", "check the label (case matters); `vexa cert put` stores one"},
    ResultCode{-11, {kFormat}, "writing the container record", kFailed, "the token was personalised (keys and objects erased, PINs set anew) but its container record could not be written", "run `vexa format` again"},
    ResultCode{-12, {kGetCert}, "C_GetAttributeValue (also > 2000 bytes)", kFailed, "the certificate cannot be read (it may be longer than 2000 bytes)", "read it with `vexa data get --label L`"},
    ResultCode{-13, {kSign}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-14, {kSign}, "C_FindObjectsInit", kFailed, kSearchRefused, kRetry},
    ResultCode{-15, {kSign}, "C_FindObjects, or no private key", kNotFound, "no private key with this identifier is on the token", kMakeKey},
    ResultCode{-16, {kSign}, "C_SignInit", kFailed, "the token refused to start signing with this key", "the key may not allow signing; make or import it again"},
    ResultCode{-17, {kSign}, "C_Sign (also data over 256 bytes)", kFailed, "the token could not sign the data", "sign at most 117 bytes (a digest), a 128-byte block, or a message with --digest"},
    ResultCode{-18, {"VEXA_VerifyPin"}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-19, {"VEXA_VerifyPin"}, "C_Login (also a PIN over 15 bytes)", kPinRefused, "the token refused the PIN: it is wrong, or locked after too many wrong tries (the library gives one code for both)", kWrongOrLocked},
    ResultCode{-22, {kEncryptPub}, "VEXA_GetPublicKey (no record given)", kNotFound, kNoReadableKey, kMakeKey},
    ResultCode{-23, {kEncryptPub}, "a full-length input is no PKCS#1 block", kFailed, "data as long as the modulus must already be a PKCS#1 block of type 01 or 02", "encrypt at most 117 bytes with a 1024-bit key, or pass a padded block"},
    ResultCode{-24, {kEncryptPub}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-25, {kEncryptPub}, "C_CreateObject of the caller's key, or C_FindObjectsInit", kFailed, "the token refused the public key, or the record holds more than reaches the token (bits not a multiple of 8, a modulus longer than bits, an exponent over 3 bytes)", "use an RSA key of at most 2048 bits with a public exponent of at most 3 bytes"},
    ResultCode{-26, {kEncryptPub}, "the key search", kNotFound, "the token holds no public-key object with this identifier", "pass the public key with --pubkey"},
    ResultCode{-27, {kEncryptPub}, "C_EncryptInit", kFailed, "the token refused to start encrypting with this key", "check the public key"},
    ResultCode{-28, {kEncryptPub}, "C_Encrypt (also data over 256 bytes)", kFailed, "the token could not encrypt the data", "encrypt at most 117 bytes with a 1024-bit key"},
    ResultCode{-29, {kDecryptPriv}, "VEXA_GetPublicKey", kNotFound, kNoReadableKey, kMakeKey},
    ResultCode{-30, {kDecryptPriv}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-31, {kDecryptPriv}, "C_FindObjectsInit", kFailed, kSearchRefused, kRetry},
    ResultCode{-32, {kDecryptPriv}, "the key search", kNotFound, "no private key with this identifier is on the token", kMakeKey},
    ResultCode{-33, {kDecryptPriv}, "C_DecryptInit", kFailed, "the token refused to start decrypting with this key", "the key may not allow decryption; make or import it again"},
    ResultCode{-34, {kDecryptPriv}, "C_Decrypt", kFailed, "the token could not decrypt the data", "the input must be a ciphertext made for this key pair (128 bytes for 1024 bits)"},
    ResultCode{-35, {kVerify}, "VEXA_GetPublicKey (no record given)", kNotFound, kNoReadableKey, kMakeKey},
    ResultCode{-43, {kRandom, kSessionKey}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-44, {"VEXA_DeleteKey"}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-45, {"VEXA_DeleteKey"}, "C_FindObjectsInit", kFailed, kSearchRefused, kRetry},
    ResultCode{-46, {kWrite, kSetCert}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-47, {kWrite, kSetCert}, "C_CreateObject", kFailed, "the token refused to store the object (the library stores the earlier value under the label again when it can read it)", "check the size of the data and the room left on the token"},
    ResultCode{-48, {kRead}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-49, {kRead}, "C_FindObjectsInit", kFailed, kSearchRefused, kRetry},
    ResultCode{-50, {kRead}, "C_FindObjects, or no object", kNotFound, "no data object under this label", "check the label (case matters); `vexa data put` stores one"},
    ResultCode{-51, {kRead}, "C_GetAttributeValue, length query", kFailed, "the size of the object could not be read", kRetry},
    ResultCode{-52, {"VEXA_ChangePin"}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-53, {"VEXA_ChangePin"}, "C_Login or C_SetPIN (also a new PIN over 15 bytes)", kPinRefused, "the token refused the current PIN (wrong, or locked after too many wrong tries), or refused the new PIN; the library gives one code for all three", "check the current PIN and choose a new PIN the token accepts; a locked PIN needs `vexa pin unblock` with the security officer's PIN"},
    ResultCode{-54, {"VEXA_UnblockPin"}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{54, {"VEXA_UnblockPin"}, "C_Login as security officer", kPinRefused, "the security officer's PIN was refused by the token", "check the officer PIN (formatting sets the one the README gives)"},
    ResultCode{-55, {"VEXA_UnblockPin"}, "C_InitPIN (also a new PIN over 15 bytes)", kFailed, "the token refused the new user PIN", "choose a PIN the token accepts"},
    ResultCode{-56, {"VEXA_GetICSN"}, "C_GetTokenInfo", kNoToken, "the token's information could not be read", kCheckToken},
    ResultCode{-57, {kEncrypt}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-58, {"VEXA_GenerateKeyPair"}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-58, {"VEXA_SetKeyPair"}, "C_OpenSession, or C_Login not CKR_OK", kFailed, "could not open a logged-in session for the import", kCheckToken},
    ResultCode{-59, {"VEXA_GenerateKeyPair"}, "C_GenerateKeyPair", kFailed, "the token could not generate the key pair; an earlier key under this identifier is gone", "check --bits (the library reads back 1024-bit keys) and the room on the token"},
    ResultCode{-59, {"VEXA_SetKeyPair"}, "C_CreateObject (also values beyond the sent ranges)", kFailed, "the token refused to import the key; an earlier key under this identifier is gone", "import a 1024-bit RSA key with a public exponent of at most 3 bytes"},
    ResultCode{-60, {kRead}, "C_GetAttributeValue, value read (also > 10240 bytes)", kFailed, "the object's value could not be read (it may be longer than 10240 bytes)", kRetry},
    ResultCode{-60, {kEncrypt}, "C_GenerateKey", kFailed, "the token could not load the session key", "the module may not offer the session-key cipher (mechanism 0x80000021)"},
    ResultCode{-61, {kEncrypt}, "C_EncryptInit", kFailed, "the token refused to start the session-key cipher", kRetry},
    ResultCode{-62, {kEncrypt}, "C_Encrypt", kFailed, "the token could not encrypt the data", "the soft token's cipher takes whole 16-byte blocks: use --pad or pad the data"},
    ResultCode{-63, {kDecrypt}, "C_OpenSession", kNoToken, kNoSession, kCheckToken},
    ResultCode{-64, {kDecrypt}, "C_GenerateKey", kFailed, "the token could not load the session key", "the module may not offer the session-key cipher (mechanism 0x80000021)"},
    ResultCode{-65, {kDecrypt}, "C_DecryptInit", kFailed, "the token refused to start the session-key cipher", kRetry},
    ResultCode{-66, {kDecrypt}, "C_Decrypt", kFailed, "the token could not decrypt the data", "the input must be whole 16-byte blocks made under the same key"},
    ResultCode{1, {kVerify}, "decoding the encoded public key", kFailed, "the verifier cannot use this public key", "use an RSA key of 512, 1024 or 2048 bits"},
    ResultCode{1025, {kVerify}, "signature not below the modulus", kBadSignature, "the signature is no valid value for this key (not below the modulus)", "check that it was made with this key pair"},
    ResultCode{1030, {kVerify}, "signature length differs from the modulus length", kBadSignature, "the signature's length does not match the key (128 bytes for 1024 bits)", "check the signature file and the key"},
};
// clang-format on

// PKCS#11 results that VEXA_Sign hands back after a refused login.
constexpr uint32_t kCkrPinIncorrect = 0xA0;
// These are the standard PKCS#11 CKR values. ResultError classes 0xA4 as kPinLocked and the other
// three as kPinRefused.
constexpr uint32_t kCkrPinLenRange = 0xA2;
constexpr uint32_t kCkrPinExpired = 0xA3;
constexpr uint32_t kCkrPinLocked = 0xA4;

// Example: -19 gives "(code -19)".
std::string CodeText(int32_t code) { return "(code " + std::to_string(code) + ")"; }

}  // namespace

// The returned name is the stable "class" string of a JSON error. Each of the eight enumerators
// has its own case.
std::string_view ExitName(Exit exit) {
  switch (exit) {
    case kOk:
      return "ok";
    case kFailed:
      return "failed";
    case kUsage:
      return "usage";
    case kPinRefused:
      return "pin_refused";
    case kPinLocked:
      return "pin_locked";
    case kNotFound:
      return "not_found";
    case kNoToken:
      return "no_token";
    case kBadSignature:
      return "bad_signature";
  }
  // Reached only for a value outside the enumerators, such as one made by static_cast<Exit>(9).
  return "failed";
}

// The span views the static constexpr array, so it stays valid for the whole program.
std::span<const ResultCode> ResultCodes() { return kResultCodes; }

// Returns the first row where both code and export match. The export must be checked because codes
// repeat: -6 means a refused key search for VEXA_GetPublicKey (kFailed) but a missing
// personalisation library for VEXA_Format (kNoToken). A row naming two exports, such as kRandom
// and kSessionKey, matches either name.
const ResultCode *FindResultCode(std::string_view exportName, int32_t code) {
  auto it = std::find_if(kResultCodes.begin(), kResultCodes.end(), [&](const ResultCode &row) {
    return row.code == code && (row.exports[0] == exportName || row.exports[1] == exportName);
  });
  return it == kResultCodes.end() ? nullptr : &*it;
}

// HasCode stays false, ExportName stays empty and Code stays 0.
CliError::CliError(Exit exit, std::string message)
    : std::runtime_error(std::move(message)), exit_(exit) {}

// hasCode_ becomes true, which tells main() to put the export name and code into the JSON error
// object.
CliError::CliError(Exit exit, std::string message, std::string exportName, int32_t code)
    : std::runtime_error(std::move(message)),
      exit_(exit),
      hasCode_(true),
      exportName_(std::move(exportName)),
      code_(code) {}

// Returns the error rather than throwing it, so the caller throws. The checks run in order: the
// table first, then positive VEXA_Sign results, then a generic message. Every result gets a
// CliError that carries the export name and the code.
CliError ResultError(std::string_view exportName, int32_t code) {
  std::string name(exportName);
  if (const ResultCode *row = FindResultCode(exportName, code)) {
    // Example: ("VEXA_VerifyPin", -19) gives "the token refused the PIN: it is wrong, or locked
    // ... (code -19): check the PIN; ...", with exit kPinRefused (3).
    return CliError(row->exit,
                    std::string(row->what) + " " + CodeText(code) + ": " + std::string(row->advice),
                    name, code);
  }
  // The table has no positive row for VEXA_Sign, so every positive Sign result lands here.
  // Negative Sign codes the table lacks go to the generic message.
  if (exportName == kSign && code > 0) {
    // The module's own refusal of the login with the PIN verified moments ago.
    const auto rv = static_cast<uint32_t>(code);
    // "0x", at most eight hex digits of a 32-bit value, and the terminator fit in 16 bytes.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", rv);
    const std::string module = std::string(" (module result ") + hex + ")";
    // Example: code 164 prints as "0xA4", matches kCkrPinLocked, and exits with kPinLocked (4).
    switch (rv) {
      case kCkrPinLocked:
        return CliError(kPinLocked,
                        "the token says the PIN is locked" + module +
                            ": unblock it with `vexa pin unblock` and the officer PIN",
                        name, code);
      case kCkrPinIncorrect:
      case kCkrPinLenRange:
      case kCkrPinExpired:
        return CliError(kPinRefused,
                        "the token refused the PIN when signing" + module +
                            ": the PIN may have been changed meanwhile; check it",
                        name, code);
      // Any other positive result keeps its hex form in the message and is classed as a general
      // failure.
      default:
        return CliError(kFailed, "the token refused the login for signing" + module, name, code);
    }
  }
  // Example: ("VEXA_Sign", -99) gives "VEXA_Sign failed (code -99), a result it is not documented
  // to return", with exit kFailed (1).
  return CliError(kFailed,
                  name + " failed " + CodeText(code) + ", a result it is not documented to return",
                  name, code);
}

// Always throws, with exit 2 and no export or code, so callers need no return after it.
void Usage(std::string message) { throw CliError(Exit::kUsage, std::move(message)); }

// Always throws, with exit 1 and no export or code.
void Fail(std::string message) { throw CliError(Exit::kFailed, std::move(message)); }

}  // namespace vexa::cli
