// The session procedure every token operation follows: open a read-write
// serial session on the bound slot, optionally log in, find objects by a
// template, run its own calls, then log out (where it logged in) and close.
//
// Session owns one PKCS#11 session. Its destructor ends it on every path, so
// an operation writes its failure paths as plain returns. An operation that
// must deviate says so at that step:
//   - End() ends the session now, when a trace line must follow the clean-up;
//   - SkipLogout() makes the end a close without logout.
#pragma once

#include "binding/pkcs11.h"

namespace vexa::binding {

// The outcome of FindObjectsInit, FindObjects and FindObjectsFinal.
struct FindResult {
  CK_RV initResult = CKR_OK;
  CK_RV findResult = CKR_OK;
  CK_ULONG found = 0;

  bool InitFailed() const noexcept { return initResult != CKR_OK; }
  // The search ran and returned at least one handle.
  bool Found() const noexcept { return !InitFailed() && findResult == CKR_OK && found > 0; }
};

enum class FindMode {
  kStopAfterFailedInit,  // a failed C_FindObjectsInit ends the search there
  kAlwaysRunAllThree,    // the three calls run in order whatever they return
};

class Session {
 public:
  Session() noexcept = default;
  ~Session() { End(); }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // C_OpenSession on slot list element 0 with flags 6, no application
  // pointer and no callback. While unbound nothing is called and the result
  // is CKR_CRYPTOKI_NOT_INITIALIZED.
  CK_RV Open() noexcept;
  // Open(), and a failure traced as the failed call C_OpenSession with its
  // result.
  CK_RV OpenTraced() noexcept;

  // C_Login with the given user type and PIN. From here on the end of the
  // session logs out, whatever the login returned.
  CK_RV Login(CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) noexcept;
  // C_Login as CKU_USER with the text in the PinCache and its length.
  CK_RV LoginWithCachedPin() noexcept;

  // The end of the session closes without logging out.
  void SkipLogout() noexcept { loggedIn_ = false; }

  // C_FindObjectsInit, C_FindObjects for at most `capacity` handles,
  // C_FindObjectsFinal right after C_FindObjects.
  FindResult Find(const CK_ATTRIBUTE *attributes, CK_ULONG count, CK_OBJECT_HANDLE *handles,
                  CK_ULONG capacity, FindMode mode = FindMode::kStopAfterFailedInit) noexcept;

  // C_Logout where a login was attempted, then C_CloseSession; neither
  // result is examined. Does nothing once ended or when never opened.
  void End() noexcept;

  CK_FUNCTION_LIST &Functions() const noexcept { return *functions_; }
  CK_SESSION_HANDLE Handle() const noexcept { return handle_; }

 private:
  CK_FUNCTION_LIST *functions_ = nullptr;
  CK_SESSION_HANDLE handle_ = 0;
  bool open_ = false;
  bool loggedIn_ = false;
};

}  // namespace vexa::binding
