// The module an interoperability run drives, what it is expected to answer
// where modules differ, and a fresh token of it for each test.
//
// The run names its module on the command line (interop_main.cpp):
//   --module=softhsm2   SoftHSM2 under the module's file name in a folder on
//                       LD_LIBRARY_PATH; each test gets a token directory
//                       and a configuration file of its own (SOFTHSM2_CONF)
//                       and a token initialised there by softhsm2-util
//                       (--softhsm2-util=PATH; default: found on PATH);
//   --module=softtoken  our soft token, next to the library; each test gets
//                       a store folder of its own (VEXA_SOFTTOKEN_DIR).
//                       Strict mode is the run's environment's choice
//                       (VEXA_SOFTTOKEN_STRICT).
//   --module=opencryptoki
//                       openCryptoki's software token, its API library under
//                       the module's file name in a folder on
//                       LD_LIBRARY_PATH; the slot daemon runs already
//                       (scripts/opencryptoki start) and each test gets the
//                       machine's one token afresh from
//                       --opencryptoki-script=PATH reset.
//   --module=tpm2       tpm2-pkcs11 over a software TPM, its library under
//                       the module's file name in a folder on
//                       LD_LIBRARY_PATH; the TPM and its resource manager
//                       run already (scripts/tpm2 start DIR, given as
//                       --tpm2-state=DIR) and each test gets a copy of the
//                       store made there as its TPM2_PKCS11_STORE.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vexa::test {

inline constexpr const char *kUserPin = "7305";
inline constexpr const char *kOfficerPin = "806427";
// The label of the token a test starts with (formatting gives another).
inline constexpr const char *kTokenLabel = "vexa interop";

enum class InteropModule { kSoftHsm2, kSoftToken, kOpenCryptoki, kTpm2 };

// The results that depend on the module, each with its reason in
// docs/interop.md.
struct ModuleExpectations {
  const char *name;
  // VEXA_Encrypt and VEXA_Decrypt of whole 16-byte blocks: 0 where the
  // module has the session-key cipher 0x80000021, else the C_GenerateKey
  // codes -60 and -64.
  int32_t sessionKeyEncrypt;
  int32_t sessionKeyDecrypt;
  // Whether three wrong user PINs in a row lock the user PIN.
  bool userPinLocks;
  // The shape of the 16-byte serial number, as a regular expression.
  const char *serialShape;
  // Whether the module refuses what the library's key and data exports
  // create (tpm2-pkcs11: key pairs, private keys and public objects made
  // without a user login).
  bool refusesCreation;
  // Whether a C_GenerateKeyPair or C_CreateObject the module refuses for a
  // read-only attribute still leaves an object on the token, without the
  // template's attributes (SoftHSM2 2.6.1).
  bool keepsRefusedObjects;
  // VEXA_Format of a token whose officer PIN is "806427": 0, or -8 where
  // the module's C_InitToken leaves an officer who cannot log in.
  int32_t formatResult;
};

// The run's choice, from its command line: false for an unknown argument.
bool ChooseRun(const char *argument);
// The module the run drives; false when none was chosen.
bool RunsModule(InteropModule &module);
const ModuleExpectations &ExpectationsFor(InteropModule module);

// A fresh token in a temporary folder of its own, made ready before the
// module is initialised; the folder is removed with it. Ready() says
// whether it was made, Problem() why not.
class FreshToken {
 public:
  explicit FreshToken(InteropModule module);
  ~FreshToken();
  FreshToken(const FreshToken &) = delete;
  FreshToken &operator=(const FreshToken &) = delete;

  bool Ready() const { return problem_.empty(); }
  const std::string &Problem() const { return problem_; }

 private:
  void MakeSoftHsm2Token();
  void MakeOpenCryptokiToken();
  void MakeTpm2Token();

  std::filesystem::path folder_;
  std::string problem_;
};

}  // namespace vexa::test
