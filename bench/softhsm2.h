// SoftHSM2 through the library, in the same process as the soft token, so
// that both modules are measured side by side in one run with the same
// calls of the same exports.
//
// The library loads its module by one fixed file name, and in one process
// that name can stand for one module only. So a copy of the shared library
// (libvexa_tk_dll.so) is placed in a fresh folder where SoftHSM2 lies under
// the module's file name, and loaded into a link namespace of its own
// (dlmopen): its VEXA_Initialize finds SoftHSM2 beside it, while the library
// built into this program stays bound to the soft token. SoftHSM2 keeps its
// tokens in that folder (SOFTHSM2_CONF); its fresh token is initialised
// with the soft token's PINs through its own C_InitToken and C_InitPIN, and
// set up as the soft token is (soft_token.h): the user PIN verified, a
// 1024-bit key pair, a 956-byte container record. Made on first use,
// removed at exit. Needs SoftHSM2 (Debian package softhsm2) at build time;
// without it Ready() says why not.
#pragma once

#include <string>

#include "binding/pkcs11.h"
#include "vexa_tk.h"

namespace vexa::bench {

// The exports of the library copy bound to SoftHSM2 that the benchmarks use.
struct LibraryExports {
  decltype(&VEXA_Initialize) initialize = nullptr;
  decltype(&VEXA_Finalize) finalize = nullptr;
  decltype(&VEXA_VerifyPin) verifyPin = nullptr;
  decltype(&VEXA_GenerateKeyPair) generateKeyPair = nullptr;
  decltype(&VEXA_Sign) sign = nullptr;
  decltype(&VEXA_GetPublicKey) getPublicKey = nullptr;
  decltype(&VEXA_ReadData) readData = nullptr;
  decltype(&VEXA_WriteData) writeData = nullptr;
  decltype(&VEXA_GenerateRandomBytes) generateRandomBytes = nullptr;
};

class SoftHsm2 {
 public:
  static SoftHsm2 &Get();

  bool Ready() const { return error_.empty(); }
  const std::string &Error() const { return error_; }
  const LibraryExports &Library() const { return exports_; }

  SoftHsm2(const SoftHsm2 &) = delete;
  SoftHsm2 &operator=(const SoftHsm2 &) = delete;

 private:
  SoftHsm2();
  ~SoftHsm2();
  void SetUp();
  bool LoadLibrary();
  // VEXA_Initialize of the copy (after VEXA_Finalize when it was bound).
  bool Bind();
  bool MakeToken();
  void SetUpToken();

  std::string folder_;
  std::string error_;
  void *library_ = nullptr;
  bool bound_ = false;
  CK_FUNCTION_LIST *functions_ = nullptr;
  LibraryExports exports_;
};

}  // namespace vexa::bench
