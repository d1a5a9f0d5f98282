#include <algorithm>
#include <cstring>

#include "core/module.h"

namespace vexa::modules {

bool Module::PinLengthValid(CK_ULONG length) const {
  return length >= face_.Facts().minPinLength && length <= face_.Facts().maxPinLength;
}

CK_RV Module::VerifyPin(PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) {
  if (token_.PinLocked(owner)) return CKR_PIN_LOCKED;
  unsigned &failures = token_.Failures(owner);
  if (!PinLengthValid(length)) {
    // A PIN of a length the token never issues cannot be a guess: refused
    // without costing a try (a test control may have set one).
    const CK_RV rv = face_.CheckPin(token_, owner, pin, length);
    if (rv == CKR_OK && failures != 0) {
      failures = 0;
      token_.changed = true;
    }
    return rv == CKR_PIN_INCORRECT ? CKR_PIN_LEN_RANGE : rv;
  }
  // A PIN this process checked before needs no try: only a wrong PIN must
  // be counted before its answer is known.
  if (face_.RecallsPin(token_, owner, pin, length)) {
    if (failures != 0) {
      failures = 0;
      token_.changed = true;
    }
    return CKR_OK;
  }
  // A counted try is on record before the PIN is compared: a store that
  // cannot be written answers CKR_DEVICE_ERROR for the right and a wrong PIN
  // alike, so it cannot be used to guess without counting. A crash between
  // here and the reset below leaves one try too many, never one too few.
  ++failures;
  token_.changed = true;
  if (face_.Save(token_) != CKR_OK) return CKR_DEVICE_ERROR;
  const CK_RV rv = face_.CheckPin(token_, owner, pin, length);
  if (rv != CKR_OK) return rv;
  // The right PIN: the count starts again. The caller saves it.
  failures = 0;
  token_.changed = true;
  return CKR_OK;
}

CK_RV Module::Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                    CK_ULONG length) {
  if (FindSession(session) == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (user != CKU_USER && user != CKU_SO) return CKR_USER_TYPE_INVALID;
  if (pin == nullptr && length != 0) return CKR_ARGUMENTS_BAD;
  const LoginState wanted = user == CKU_USER ? LoginState::kUser : LoginState::kOfficer;
  if (login_ == wanted) return CKR_USER_ALREADY_LOGGED_IN;
  if (login_ != LoginState::kNobody) return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
  if (wanted == LoginState::kOfficer) {
    // The officer works in read-write sessions only.
    const bool readOnly = std::any_of(sessions_.begin(), sessions_.end(),
                                      [](const auto &entry) { return !entry.second.ReadWrite(); });
    if (readOnly) return CKR_SESSION_READ_ONLY_EXISTS;
    const CK_RV rv = VerifyPin(PinOwner::kOfficer, pin, length);
    if (rv != CKR_OK) return rv;
  } else {
    if (!token_.userPinInitialized) return CKR_USER_PIN_NOT_INITIALIZED;
    const CK_RV rv = VerifyPin(PinOwner::kUser, pin, length);
    if (rv != CKR_OK) return rv;
  }
  // The reset of the count. When it cannot be saved the login stands: the
  // try made for it stays counted on the store (one too many, which the
  // next login's reset clears; at the last try the PIN is left locked), and
  // the next call reloads the store.
  face_.Save(token_);
  login_ = wanted;
  face_.LoginChanged(token_, true);
  return CKR_OK;
}

CK_RV Module::Logout(CK_SESSION_HANDLE session) {
  if (FindSession(session) == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (login_ == LoginState::kNobody) return CKR_USER_NOT_LOGGED_IN;
  login_ = LoginState::kNobody;
  face_.LoginChanged(token_, false);
  return CKR_OK;
}

CK_RV Module::InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length,
                        CK_UTF8CHAR_PTR label) {
  const CK_RV slotRv = CheckTokenSlot(slot);
  if (slotRv != CKR_OK) return slotRv;
  if ((pin == nullptr && length != 0) || label == nullptr) return CKR_ARGUMENTS_BAD;
  if (!sessions_.empty()) return CKR_SESSION_EXISTS;
  // The token is always initialised, so re-initialising it takes the
  // current officer PIN.
  CK_RV rv = VerifyPin(PinOwner::kOfficer, pin, length);
  if (rv == CKR_OK) rv = face_.RenewToken(token_, pin, length);
  if (rv != CKR_OK) return rv;
  token_.objects.Clear();
  std::memcpy(token_.label.data(), label, token_.label.size());
  token_.user = {};
  token_.userPinInitialized = false;
  token_.userPinFailures = 0;
  token_.changed = true;
  return CKR_OK;
}

CK_RV Module::InitPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  const Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (pin == nullptr && length != 0) return CKR_ARGUMENTS_BAD;
  if (!open->ReadWrite()) return CKR_SESSION_READ_ONLY;
  if (login_ != LoginState::kOfficer) return CKR_USER_NOT_LOGGED_IN;
  if (!PinLengthValid(length)) return CKR_PIN_LEN_RANGE;
  const CK_RV rv = face_.SetPin(token_, PinOwner::kUser, pin, length);
  if (rv != CKR_OK) return rv;
  token_.userPinInitialized = true;
  token_.userPinFailures = 0;
  token_.changed = true;
  return CKR_OK;
}

CK_RV Module::SetPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                     CK_UTF8CHAR_PTR newPin, CK_ULONG newLength) {
  const Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if ((oldPin == nullptr && oldLength != 0) || (newPin == nullptr && newLength != 0)) {
    return CKR_ARGUMENTS_BAD;
  }
  if (!open->ReadWrite()) return CKR_SESSION_READ_ONLY;
  // The officer changes the officer PIN; anyone else the user PIN.
  const PinOwner owner = login_ == LoginState::kOfficer ? PinOwner::kOfficer : PinOwner::kUser;
  if (owner == PinOwner::kUser && !token_.userPinInitialized) return CKR_USER_PIN_NOT_INITIALIZED;
  if (token_.PinLocked(owner)) return CKR_PIN_LOCKED;
  if (!PinLengthValid(newLength)) return CKR_PIN_LEN_RANGE;
  const CK_RV rv = VerifyPin(owner, oldPin, oldLength);
  if (rv != CKR_OK) return rv;
  return face_.SetPin(token_, owner, newPin, newLength);
}

}  // namespace vexa::modules
