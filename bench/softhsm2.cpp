#include "softhsm2.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "soft_token.h"

namespace vexa::bench {

namespace {

namespace fs = std::filesystem;

constexpr const char *kOfficerPin = "806427";
constexpr CK_FLAGS kSessionFlags = CKF_SERIAL_SESSION | CKF_RW_SESSION;

CK_UTF8CHAR *Utf8(const char *text) {
  return reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(text));
}
CK_ULONG Length(const char *text) { return static_cast<CK_ULONG>(std::strlen(text)); }

// Initialises the token of `slot` with the soft token's PINs, through the
// module's own calls: C_InitToken, then the officer's C_InitPIN.
bool InitialiseToken(CK_FUNCTION_LIST &f, CK_SLOT_ID slot) {
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof label);
  std::memcpy(label, "vexa bench", 10);
  if (f.C_InitToken(slot, Utf8(kOfficerPin), Length(kOfficerPin), label) != CKR_OK) return false;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) return false;
  const bool done = f.C_Login(session, CKU_SO, Utf8(kOfficerPin), Length(kOfficerPin)) == CKR_OK &&
                    f.C_InitPIN(session, Utf8(kUserPin), Length(kUserPin)) == CKR_OK;
  f.C_CloseSession(session);
  return done;
}

template <class Function>
bool Take(void *library, const char *name, Function &function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

SoftHsm2 &SoftHsm2::Get() {
  static SoftHsm2 token;
  return token;
}

SoftHsm2::SoftHsm2() { SetUp(); }

SoftHsm2::~SoftHsm2() {
  if (bound_) exports_.finalize();
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

void SoftHsm2::SetUp() {
#ifdef VEXA_BENCH_SOFTHSM2_MODULE
  std::string pattern = (fs::temp_directory_path() / "vexa_bench_softhsm2_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "cannot make a folder for SoftHSM2";
    return;
  }
  folder_ = pattern;
  const fs::path tokens = fs::path(folder_) / "tokens";
  const fs::path config = fs::path(folder_) / "softhsm2.conf";
  fs::create_directory(tokens);
  std::ofstream(config) << "directories.tokendir = " << tokens.string()
                        << "\nobjectstore.backend = file\nlog.level = ERROR\n"
                           "slots.removable = false\n";
  // Before the library copy is loaded: its own C library takes the
  // environment as it is then.
  setenv("SOFTHSM2_CONF", config.c_str(), 1);
  // SoftHSM2 gives a token it initialises another slot: the library binds
  // it again after MakeToken.
  if (LoadLibrary() && Bind() && MakeToken() && Bind()) SetUpToken();
#else
  error_ = "SoftHSM2 was not found at build time (Debian package softhsm2)";
#endif
}

bool SoftHsm2::LoadLibrary() {
#ifdef VEXA_BENCH_SOFTHSM2_MODULE
  const fs::path folder = folder_;
  std::error_code failed;
  fs::copy_file(VEXA_BENCH_LIBRARY, folder / "libvexa_tk_dll.so", failed);
  if (!failed) {
    fs::create_symlink(VEXA_BENCH_SOFTHSM2_MODULE, folder / VEXA_PKCS11_MODULE_FILE, failed);
  }
  if (failed) {
    error_ = "cannot lay out the library beside SoftHSM2: " + failed.message();
    return false;
  }
  library_ = dlmopen(LM_ID_NEWLM, (folder / "libvexa_tk_dll.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    error_ = std::string("dlmopen of the library copy failed: ") + dlerror();
    return false;
  }
  LibraryExports &e = exports_;
  if (!Take(library_, "VEXA_Initialize", e.initialize) ||
      !Take(library_, "VEXA_Finalize", e.finalize) ||
      !Take(library_, "VEXA_VerifyPin", e.verifyPin) ||
      !Take(library_, "VEXA_GenerateKeyPair", e.generateKeyPair) ||
      !Take(library_, "VEXA_Sign", e.sign) ||
      !Take(library_, "VEXA_GetPublicKey", e.getPublicKey) ||
      !Take(library_, "VEXA_ReadData", e.readData) ||
      !Take(library_, "VEXA_WriteData", e.writeData) ||
      !Take(library_, "VEXA_GenerateRandomBytes", e.generateRandomBytes)) {
    error_ = "the library copy lacks an export";
    return false;
  }
#endif
  return true;
}

bool SoftHsm2::Bind() {
  if (bound_) exports_.finalize();
  VEXA_HANDLE handle = nullptr;
  bound_ = exports_.initialize(&handle) == 0;
  if (!bound_) {
    error_ = "VEXA_Initialize on SoftHSM2 failed";
    return false;
  }
  functions_ = static_cast<CK_FUNCTION_LIST *>(handle);
  // A module on LD_LIBRARY_PATH under the same name would be found first:
  // the bound module must be SoftHSM2.
  CK_INFO info;
  const std::string softHsm = "SoftHSM";
  if (functions_->C_GetInfo(&info) != CKR_OK ||
      std::memcmp(info.manufacturerID, softHsm.data(), softHsm.size()) != 0) {
    error_ = "the library copy did not bind SoftHSM2 (is LD_LIBRARY_PATH set?)";
    return false;
  }
  return true;
}

bool SoftHsm2::MakeToken() {
  // The first slot with a token, as the library takes it: SoftHSM2's fresh
  // token.
  CK_SLOT_ID slot = 0;
  CK_ULONG count = 1;
  if (functions_->C_GetSlotList(CK_TRUE, &slot, &count) != CKR_OK || count == 0 ||
      !InitialiseToken(*functions_, slot)) {
    error_ = "cannot initialise a SoftHSM2 token";
    return false;
  }
  return true;
}

void SoftHsm2::SetUpToken() {
  const auto *pin = reinterpret_cast<const uint8_t *>(kUserPin);
  if (exports_.verifyPin(nullptr, 0, pin, static_cast<uint32_t>(std::strlen(kUserPin))) != 0) {
    error_ = "VEXA_VerifyPin on SoftHSM2 failed";
    return;
  }
  if (exports_.generateKeyPair(nullptr, kKeyId, 0, 0, kTokenKeyBits) != 0) {
    error_ = "VEXA_GenerateKeyPair on SoftHSM2 failed";
    return;
  }
  const std::vector<uint8_t> record = FirstRecord();
  if (exports_.writeData(nullptr, kRecordLabel, record.data(), kRecordSize) != 0) {
    error_ = "VEXA_WriteData on SoftHSM2 failed";
  }
}

}  // namespace vexa::bench
