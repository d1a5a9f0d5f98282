// The PKCS#11 module as the personalisation library uses it: loaded by its
// bare file name, initialised for the length of one entry point's work and
// left as it was found.
#pragma once

#include "binding/pkcs11.h"
#include "platform/loader.h"

namespace vexa::personalisation {

class Cryptoki {
 public:
  // Loads the module, takes its function list and initialises it. A module
  // that was initialised already (CKR_CRYPTOKI_ALREADY_INITIALIZED) is used
  // as it is and not finalised afterwards.
  Cryptoki() noexcept;
  // Finalises the module where this object initialised it, then releases it.
  ~Cryptoki();
  Cryptoki(const Cryptoki &) = delete;
  Cryptoki &operator=(const Cryptoki &) = delete;

  bool Ready() const noexcept { return functions_ != nullptr; }
  CK_FUNCTION_LIST &Functions() const noexcept { return *functions_; }

 private:
  platform::ModuleHandle module_ = nullptr;
  CK_FUNCTION_LIST *functions_ = nullptr;
  bool finalize_ = false;
};

// A read-write session on one slot; its end logs out where a login was
// attempted and closes.
class SlotSession {
 public:
  explicit SlotSession(const Cryptoki &cryptoki) noexcept : functions_(cryptoki.Functions()) {}
  ~SlotSession();
  SlotSession(const SlotSession &) = delete;
  SlotSession &operator=(const SlotSession &) = delete;

  CK_RV Open(CK_SLOT_ID slot) noexcept;
  CK_RV Login(CK_USER_TYPE user, const char *pin) noexcept;
  CK_SESSION_HANDLE Handle() const noexcept { return handle_; }

 private:
  CK_FUNCTION_LIST &functions_;
  CK_SESSION_HANDLE handle_ = 0;
  bool open_ = false;
  bool loggedIn_ = false;
};

// The length of a zero-terminated text as a PKCS#11 length.
CK_ULONG TextLength(const char *text) noexcept;

}  // namespace vexa::personalisation
