/*
 * Builds the one soft token the token benchmarks share. It makes a fresh store folder and exports
 * it as VEXA_SOFTTOKEN_DIR, binds the library with VEXA_Initialize, then takes the first slot with
 * a token and the module's test controls. It then verifies the user PIN, generates the key pair
 * and writes the first record. Each step that fails records error_ and stops, so Ready() reports
 * only the first failure and later steps never run. The destructor finalizes the library only if
 * it was bound, drops its own module handle and removes the folder. The journal methods need
 * control_, which is set only once set-up got that far.
 */
#include "soft_token.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "vexa_tk.h"

namespace vexa::bench {

namespace {

// The length comes from char_traits, so `pin` must be NUL-terminated.
int32_t VerifyPin(const char *pin) {
  return VEXA_VerifyPin(nullptr, 0, reinterpret_cast<const uint8_t *>(pin),
                        static_cast<uint32_t>(std::char_traits<char>::length(pin)));
}

}  // namespace

std::string MakeStoreFolder() {
  // mkdtemp overwrites the trailing XXXXXX of `pattern` in place, so on success `pattern` holds
  // the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "vexa_bench_XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

std::vector<uint8_t> FirstRecord() {
  std::vector<uint8_t> record(kRecordSize);
  // Each byte is i*7+1 cut to 8 bits: i = 37 gives 260, stored as 4.
  for (uint32_t i = 0; i < kRecordSize; ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
  return record;
}

SoftToken &SoftToken::Get() {
  // A function-local static, so it is built on the first Get() and its destructor runs at program
  // exit.
  static SoftToken token;
  return token;
}

SoftToken::SoftToken() { SetUp(); }

SoftToken::~SoftToken() {
  // functions_ is set only after VEXA_Initialize succeeded, so finalizing is skipped if binding
  // never happened.
  if (functions_ != nullptr) VEXA_Finalize();
  if (module_ != nullptr) dlclose(module_);
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void SoftToken::SetUp() {
  folder_ = MakeStoreFolder();
  if (folder_.empty()) {
    error_ = "cannot make a store folder";
    return;
  }
  // Set before VEXA_Initialize; the third argument 1 replaces any value already in the
  // environment.
  setenv("VEXA_SOFTTOKEN_DIR", folder_.c_str(), 1);
  VEXA_HANDLE handle = nullptr;
  if (VEXA_Initialize(&handle) != 0) {
    error_ = "VEXA_Initialize failed: is the soft token next to the library?";
    return;
  }
  functions_ = static_cast<CK_FUNCTION_LIST *>(handle);
  // The slot the library works on: the first with a token.
  CK_SLOT_ID slots[8];
  // In: room for 8 slot IDs; out: how many were listed. Per PKCS#11, a module with more slots
  // returns an error here, which fails the set-up.
  CK_ULONG count = 8;
  if (functions_->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count == 0) {
    error_ = "no slot with a token";
    return;
  }
  slot_ = slots[0];
  // The module the library loaded, found by the same bare name: its journal.
  module_ = dlopen(VEXA_PKCS11_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
  auto get =
      module_ != nullptr
          ? reinterpret_cast<VexaModuleControlFunction>(dlsym(module_, "vexa_module_control"))
          : nullptr;
  control_ = get != nullptr ? get() : nullptr;
  if (control_ == nullptr) {
    error_ = "the module offers no test controls";
    return;
  }
  if (VerifyPin(kUserPin) != 0) {
    error_ = "VEXA_VerifyPin failed";
    return;
  }
  if (VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, kTokenKeyBits) != 0) {
    error_ = "VEXA_GenerateKeyPair failed";
    return;
  }
  const std::vector<uint8_t> record = FirstRecord();
  if (VEXA_WriteData(nullptr, kRecordLabel, record.data(), kRecordSize) != 0) {
    error_ = "VEXA_WriteData failed";
  }
}

void SoftToken::SwitchJournal(bool on) const {
  control_->JournalClear();
  control_->SwitchJournal(on ? 1 : 0);
}

std::vector<std::string> SoftToken::Journal() const {
  std::vector<std::string> lines;
  const std::size_t size = control_->JournalSize();
  for (std::size_t i = 0; i < size; ++i) {
    std::string line(control_->JournalEntry(i, nullptr, 0) + 1, '\0');
    control_->JournalEntry(i, line.data(), line.size());
    line.resize(line.size() - 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vexa::bench
