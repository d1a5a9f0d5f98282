// The soft token the token benchmarks run against: a store of its own in a
// fresh folder, the library bound to it through VEXA_Initialize, the user
// PIN verified (so the library's PIN cache holds it), a 1024-bit key pair and
// a 956-byte container record on the token. Made on first use, removed at
// exit. The library and the direct calls share it: same module, same store,
// same slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding/pkcs11.h"
#include "core/module_control.h"

namespace vexa::bench {

inline constexpr const char *kUserPin = "7305";
inline constexpr const char *kKeyId = "bench-key";
inline constexpr const char *kRecordLabel = "file_CSP";
inline constexpr uint32_t kRecordSize = 956;
inline constexpr uint32_t kTokenKeyBits = 1024;

class SoftToken {
 public:
  // The token, set up on the first call. Check Ready() before using it.
  static SoftToken &Get();

  bool Ready() const { return error_.empty(); }
  const std::string &Error() const { return error_; }

  // The function list the library bound, and the slot it works on.
  CK_FUNCTION_LIST &Functions() const { return *functions_; }
  CK_SLOT_ID Slot() const { return slot_; }
  const std::string &StoreFolder() const { return folder_; }

  // The module's call journal, one line per call through the function list
  // made while it was on (it is off unless switched on, as in a product:
  // the timed runs build no journal lines). Switching it on clears it.
  void SwitchJournal(bool on) const;
  std::vector<std::string> Journal() const;

  SoftToken(const SoftToken &) = delete;
  SoftToken &operator=(const SoftToken &) = delete;

 private:
  SoftToken();
  ~SoftToken();
  void SetUp();

  std::string folder_;
  std::string error_;
  CK_FUNCTION_LIST *functions_ = nullptr;
  CK_SLOT_ID slot_ = 0;
  void *module_ = nullptr;
  const VexaModuleControl *control_ = nullptr;
};

// A fresh folder below the temporary folder ($TMPDIR or /tmp); empty on
// failure.
std::string MakeStoreFolder();

// The container record the set-up writes under kRecordLabel.
std::vector<uint8_t> FirstRecord();

}  // namespace vexa::bench
