/*
 * Implements each Session step as calls through the bound module's function list. Open copies that
 * list pointer from the binding, so Login, Find, End and Functions() rely on Open having run
 * first. Two flags record what End must undo: open_ is set by a successful open, and loggedIn_ by
 * any login attempt. End clears both after undoing them.
 */
#include "binding/session.h"

#include "binding/call_arguments.h"
#include "binding/pin_cache.h"
#include "binding/token_binding.h"
#include "binding/trace.h"

namespace vexa::binding {

CK_RV Session::Open() noexcept {
  TokenBinding &binding = Binding();
  if (!binding.Bound()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  functions_ = binding.functions;
  const CK_RV rv = functions_->C_OpenSession(binding.Slot(), CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                             nullptr, nullptr, &handle_);
  // Only CKR_OK marks the session open, so End never closes a handle the module did not hand out.
  open_ = (rv == CKR_OK);
  return rv;
}

CK_RV Session::OpenTraced() noexcept {
  const CK_RV rv = Open();
  if (rv != CKR_OK) TraceFailedCall("C_OpenSession", rv);
  return rv;
}

CK_RV Session::Login(CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) noexcept {
  loggedIn_ = true;
  return functions_->C_Login(handle_, user, pin, length);
}

CK_RV Session::LoginWithCachedPin() noexcept {
  PinCache &pins = Pins();
  return Login(CKU_USER, pins.Text(), pins.Length());
}

FindResult Session::Find(const CK_ATTRIBUTE *attributes, CK_ULONG count, CK_OBJECT_HANDLE *handles,
                         CK_ULONG capacity, FindMode mode) noexcept {
  FindResult result;
  result.initResult = functions_->C_FindObjectsInit(handle_, ModuleInput(attributes), count);
  // Under kAlwaysRunAllThree, a failed init still goes on to C_FindObjects and C_FindObjectsFinal.
  if (result.InitFailed() && mode == FindMode::kStopAfterFailedInit) return result;
  result.findResult = functions_->C_FindObjects(handle_, handles, capacity, &result.found);
  // The result of C_FindObjectsFinal is not kept.
  functions_->C_FindObjectsFinal(handle_);
  // A count the module may have written on failure is discarded, so Found() and `found` agree.
  if (result.findResult != CKR_OK) result.found = 0;
  return result;
}

void Session::End() noexcept {
  if (!open_) return;
  if (loggedIn_) functions_->C_Logout(handle_);
  functions_->C_CloseSession(handle_);
  // Clearing open_ turns the destructor's End into a no-op after an explicit End.
  open_ = false;
  loggedIn_ = false;
}

}  // namespace vexa::binding
