/*
 * Answers the general Cryptoki calls: start and stop, library, slot and token information, and the
 * mechanism list. Slot answers come from SlotCount and slotsWithToken_, and only slot 0 holds a
 * recognised token. Token flags are built from the token's PIN state and failure counts, and
 * session counts from the open sessions.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/module.h"

namespace vexa::modules {
namespace {

struct MechanismEntry {
  CK_MECHANISM_TYPE type;
  CK_MECHANISM_INFO info;
};

constexpr CK_FLAGS kRsaFlags = CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN;

// The order here is the order of GetMechanismList. Sizes are bits for the RSA entries and the key
// length for the vendor cipher.
const MechanismEntry kMechanisms[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, {kMinRsaBits, kMaxRsaBits, CKF_GENERATE_KEY_PAIR}},
    {CKM_RSA_PKCS, {kMinRsaBits, kMaxRsaBits, kRsaFlags}},
    {CKM_RSA_X_509, {kMinRsaBits, kMaxRsaBits, kRsaFlags}},
    {kVendorCipher, {kVendorKeyLength, kVendorKeyLength, CKF_ENCRYPT | CKF_DECRYPT | CKF_GENERATE}},
};

// Fills a fixed Cryptoki text field with spaces and no terminator, cutting longer text: "ab" in a
// 32-byte field gives 'a', 'b' and 30 spaces.
template <std::size_t N>
void Pad(CK_UTF8CHAR (&field)[N], const char *text) {
  std::memset(field, ' ', N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// A PIN's retry state as token flags: the count is low after one wrong PIN,
// the next try is the last, or the PIN is locked.
CK_FLAGS PinFlags(unsigned failures, unsigned tries, CK_FLAGS countLow, CK_FLAGS finalTry,
                  CK_FLAGS locked) {
  // With 3 tries: 0 failures give no flag, 1 gives countLow, 2 gives countLow and finalTry, and 3
  // or more give locked alone.
  if (failures >= tries) return locked;
  if (failures == 0) return 0;
  return countLow | (failures + 1 == tries ? finalTry : 0);
}

}  // namespace

CK_RV Module::Initialize(CK_VOID_PTR args) {
  if (initialized_) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  if (args != nullptr) {
    const auto *given = static_cast<const CK_C_INITIALIZE_ARGS *>(args);
    if (given->pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    // The four mutex functions must be given all together or not at all.
    const int supplied = (given->CreateMutex != nullptr) + (given->DestroyMutex != nullptr) +
                         (given->LockMutex != nullptr) + (given->UnlockMutex != nullptr);
    if (supplied != 0 && supplied != 4) return CKR_ARGUMENTS_BAD;
    // The module locks with the system's own primitives; it cannot use the
    // caller's instead.
    if (supplied == 4 && (given->flags & CKF_OS_LOCKING_OK) == 0) return CKR_CANT_LOCK;
  }
  // The module counts as initialised only once the face has attached the token; a failure leaves
  // it uninitialised.
  const CK_RV rv = face_.Attach(token_);
  if (rv != CKR_OK) return rv;
  initialized_ = true;
  return CKR_OK;
}

CK_RV Module::Finalize(CK_VOID_PTR reserved) {
  if (reserved != nullptr) return CKR_ARGUMENTS_BAD;
  sessions_.clear();
  login_ = LoginState::kNobody;
  // Session objects end with the sessions; token objects stay.
  token_.objects.RemoveIf([](const Object &object) { return !object.IsTokenObject(); });
  face_.Detach(token_);
  initialized_ = false;
  return CKR_OK;
}

CK_RV Module::GetInfo(CK_INFO_PTR info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion = {2, 11};
  Pad(info->manufacturerID, face_.Facts().manufacturer);
  Pad(info->libraryDescription, face_.Facts().libraryDescription);
  info->libraryVersion = {1, 0};
  return CKR_OK;
}

CK_RV Module::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (count == nullptr) return CKR_ARGUMENTS_BAD;
  // Slot IDs are 0 up to one less than the count, with the token-present slots first.
  const CK_ULONG slots = tokenPresent != CK_FALSE ? slotsWithToken_ : SlotCount();
  if (list == nullptr) {
    *count = slots;
    return CKR_OK;
  }
  // Too little room reports the needed count with CKR_BUFFER_TOO_SMALL, and the list is left
  // unwritten.
  if (*count < slots) {
    *count = slots;
    return CKR_BUFFER_TOO_SMALL;
  }
  for (CK_ULONG i = 0; i < slots; ++i) list[i] = i;
  *count = slots;
  return CKR_OK;
}

CK_RV Module::GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  if (slot >= SlotCount()) return CKR_SLOT_ID_INVALID;
  std::memset(info, 0, sizeof *info);
  Pad(info->slotDescription, face_.Facts().slotDescription);
  Pad(info->manufacturerID, face_.Facts().manufacturer);
  // Only slots below slotsWithToken_ report a token present.
  info->flags = CKF_REMOVABLE_DEVICE | (slot < slotsWithToken_ ? CKF_TOKEN_PRESENT : 0);
  info->hardwareVersion = {1, 0};
  info->firmwareVersion = {1, 0};
  return CKR_OK;
}

// With slotsWithToken_ at 3, slot 0 passes, slot 1 gives CKR_TOKEN_NOT_RECOGNIZED, and slot 3
// gives CKR_TOKEN_NOT_PRESENT if it is below SlotCount.
CK_RV Module::CheckTokenSlot(CK_SLOT_ID slot) const {
  if (slot >= SlotCount()) return CKR_SLOT_ID_INVALID;
  if (slot >= slotsWithToken_) return CKR_TOKEN_NOT_PRESENT;
  if (slot != 0) return CKR_TOKEN_NOT_RECOGNIZED;
  return CKR_OK;
}

CK_RV Module::GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  const CK_RV rv = CheckTokenSlot(slot);
  if (rv != CKR_OK) return rv;
  std::memset(info, 0, sizeof *info);
  // Label and serial number are copied as raw fixed-length bytes, not padded text.
  std::memcpy(info->label, token_.label.data(), sizeof info->label);
  Pad(info->manufacturerID, face_.Facts().manufacturer);
  Pad(info->model, face_.Facts().tokenModel);
  std::memcpy(info->serialNumber, token_.serialNumber.data(), sizeof info->serialNumber);
  // Login required, token initialised and RNG are always reported.
  CK_FLAGS flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED;
  if (token_.userPinInitialized) flags |= CKF_USER_PIN_INITIALIZED;
  flags |= PinFlags(token_.userPinFailures, kUserPinTries, CKF_USER_PIN_COUNT_LOW,
                    CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED);
  flags |= PinFlags(token_.officerPinFailures, kOfficerPinTries, CKF_SO_PIN_COUNT_LOW,
                    CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
  info->flags = flags;
  // Read-write sessions are counted from the open sessions at the time of the call.
  const auto rwSessions = std::count_if(sessions_.begin(), sessions_.end(),
                                        [](const auto &entry) { return entry.second.ReadWrite(); });
  info->ulMaxSessionCount = kMaxSessions;
  info->ulSessionCount = sessions_.size();
  info->ulMaxRwSessionCount = kMaxSessions;
  info->ulRwSessionCount = static_cast<CK_ULONG>(rwSessions);
  info->ulMaxPinLen = face_.Facts().maxPinLength;
  info->ulMinPinLen = face_.Facts().minPinLength;
  info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
  info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
  info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
  info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
  info->hardwareVersion = {1, 0};
  info->firmwareVersion = {1, 0};
  // An all-space utcTime is reported.
  std::memset(info->utcTime, ' ', sizeof info->utcTime);
  return CKR_OK;
}

CK_RV Module::GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  if (count == nullptr) return CKR_ARGUMENTS_BAD;
  const CK_RV rv = CheckTokenSlot(slot);
  if (rv != CKR_OK) return rv;
  // The table holds four entries.
  const CK_ULONG needed = std::size(kMechanisms);
  if (list == nullptr) {
    *count = needed;
    return CKR_OK;
  }
  if (*count < needed) {
    *count = needed;
    return CKR_BUFFER_TOO_SMALL;
  }
  for (CK_ULONG i = 0; i < needed; ++i) list[i] = kMechanisms[i].type;
  *count = needed;
  return CKR_OK;
}

CK_RV Module::GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type,
                               CK_MECHANISM_INFO_PTR info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  const CK_RV rv = CheckTokenSlot(slot);
  if (rv != CKR_OK) return rv;
  for (const MechanismEntry &entry : kMechanisms) {
    if (entry.type == type) {
      *info = entry.info;
      return CKR_OK;
    }
  }
  return CKR_MECHANISM_INVALID;
}

}  // namespace vexa::modules
