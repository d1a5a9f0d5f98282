#include <algorithm>
#include <cstring>

#include "core/module.h"

namespace vexa::modules {
namespace {

bool SameBytes(const Bytes &left, const Bytes &right) {
  if (left.size() != right.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < left.size(); ++i) difference |= left[i] ^ right[i];
  return difference == 0;
}

}  // namespace

bool Module::PinMatches(const PinRecord &record, const CK_UTF8CHAR *pin, CK_ULONG length) {
  return SameBytes(face_.PinDigest(record.salt, pin, length), record.digest);
}

void Module::SetPinRecord(PinRecord &record, const CK_UTF8CHAR *pin, CK_ULONG length) {
  record.salt = face_.NewPinSalt();
  record.digest = face_.PinDigest(record.salt, pin, length);
  token_.changed = true;
}

bool Module::PinLengthValid(CK_ULONG length) const {
  return length >= face_.Facts().minPinLength && length <= face_.Facts().maxPinLength;
}

CK_RV Module::VerifyPin(const PinRecord &record, const CK_UTF8CHAR *pin, CK_ULONG length,
                        bool countFailures) {
  if (!countFailures || !PinLengthValid(length)) {
    if (PinMatches(record, pin, length)) {
      if (countFailures && token_.userPinFailures != 0) {
        token_.userPinFailures = 0;
        token_.changed = true;
      }
      return CKR_OK;
    }
    // A PIN of a length the token never issues cannot be a guess: refused
    // without costing a try.
    return PinLengthValid(length) ? CKR_PIN_INCORRECT : CKR_PIN_LEN_RANGE;
  }
  // A counted try is on record before the PIN is compared: a store that
  // cannot be written answers CKR_DEVICE_ERROR for the right and a wrong PIN
  // alike, so it cannot be used to guess without counting. A crash between
  // here and the reset below leaves one try too many, never one too few.
  ++token_.userPinFailures;
  token_.changed = true;
  if (face_.Save(token_) != CKR_OK) return CKR_DEVICE_ERROR;
  if (!PinMatches(record, pin, length)) return CKR_PIN_INCORRECT;
  // The right PIN: the count starts again. The caller saves it.
  token_.userPinFailures = 0;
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
    const CK_RV rv = VerifyPin(token_.officer, pin, length, false);
    if (rv != CKR_OK) return rv;
  } else {
    if (!token_.userPinInitialized) return CKR_USER_PIN_NOT_INITIALIZED;
    if (token_.UserPinLocked()) return CKR_PIN_LOCKED;
    const CK_RV rv = VerifyPin(token_.user, pin, length, true);
    if (rv != CKR_OK) return rv;
    // The reset of the count. When it cannot be saved the login stands: the
    // try made for it stays counted on the store (one too many, which the
    // next login's reset clears; at the last try the PIN is left locked for
    // the officer's C_InitPIN), and the next call reloads the store.
    face_.Save(token_);
  }
  login_ = wanted;
  return CKR_OK;
}

CK_RV Module::Logout(CK_SESSION_HANDLE session) {
  if (FindSession(session) == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (login_ == LoginState::kNobody) return CKR_USER_NOT_LOGGED_IN;
  login_ = LoginState::kNobody;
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
  const CK_RV rv = VerifyPin(token_.officer, pin, length, false);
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
  SetPinRecord(token_.user, pin, length);
  token_.userPinInitialized = true;
  token_.userPinFailures = 0;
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
  const bool officer = login_ == LoginState::kOfficer;
  if (!officer) {
    if (!token_.userPinInitialized) return CKR_USER_PIN_NOT_INITIALIZED;
    if (token_.UserPinLocked()) return CKR_PIN_LOCKED;
  }
  if (!PinLengthValid(newLength)) return CKR_PIN_LEN_RANGE;
  PinRecord &record = officer ? token_.officer : token_.user;
  const CK_RV rv = VerifyPin(record, oldPin, oldLength, !officer);
  if (rv != CKR_OK) return rv;
  SetPinRecord(record, newPin, newLength);
  return CKR_OK;
}

}  // namespace vexa::modules
