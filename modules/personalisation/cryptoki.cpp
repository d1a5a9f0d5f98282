/*
 * Wraps the loaded PKCS#11 module for one piece of work: Cryptoki loads and initialises it, and
 * SlotSession opens a read-write session on it and logs in. Each destructor undoes its own
 * object's work. A SlotSession holds a reference to the function list, so it needs a Ready
 * Cryptoki and must end before that Cryptoki does.
 */
#include "cryptoki.h"

#include <cstring>

namespace vexa::personalisation {

Cryptoki::Cryptoki() noexcept {
  module_ = platform::LoadModule(VEXA_PKCS11_MODULE_FILE);
  const auto getFunctionList =
      reinterpret_cast<CK_C_GetFunctionList>(platform::FindSymbol(module_, "C_GetFunctionList"));
  CK_FUNCTION_LIST *functions = nullptr;
  // On any failure functions_ stays null and Ready() is false; the destructor still releases the
  // module handle.
  if (getFunctionList == nullptr || getFunctionList(&functions) != CKR_OK || functions == nullptr) {
    return;
  }
  const CK_RV rv = functions->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return;
  functions_ = functions;
  finalize_ = (rv == CKR_OK);
}

Cryptoki::~Cryptoki() {
  if (finalize_) functions_->C_Finalize(nullptr);
  platform::ReleaseModule(module_);
}

SlotSession::~SlotSession() {
  if (!open_) return;
  // Logout follows only a login that returned CKR_OK.
  if (loggedIn_) functions_.C_Logout(handle_);
  functions_.C_CloseSession(handle_);
}

CK_RV SlotSession::Open(CK_SLOT_ID slot) noexcept {
  const CK_RV rv = functions_.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                            nullptr, &handle_);
  open_ = (rv == CKR_OK);
  return rv;
}

CK_RV SlotSession::Login(CK_USER_TYPE user, const char *pin) noexcept {
  const CK_RV rv = functions_.C_Login(
      handle_, user, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(pin)), TextLength(pin));
  loggedIn_ = (rv == CKR_OK);
  return rv;
}

CK_ULONG TextLength(const char *text) noexcept { return static_cast<CK_ULONG>(std::strlen(text)); }

}  // namespace vexa::personalisation
