/*
 * Test controls acting directly on the module's state: a reset to the start state, the slot count,
 * counting and adding objects, and setting PINs through the face without a login.
 */
#include <cstring>

#include "core/module.h"

namespace vexa::modules {

void Module::Reset() {
  sessions_.clear();
  login_ = LoginState::kNobody;
  // Detach only pairs with a successful Initialize, so it is skipped when the module was never
  // attached.
  if (initialized_) face_.Detach(token_);
  initialized_ = false;
  // Objects that are not token objects are dropped before the face resets the token.
  token_.objects.RemoveIf([](const Object &object) { return !object.IsTokenObject(); });
  face_.Reset(token_);
  nextSession_ = 1;
  slotsWithToken_ = 1;
  scripts_.Clear();
  journal_.Clear();
  journal_.SwitchOn(face_.JournalOnByDefault());
}

void Module::SetSlotsWithToken(unsigned count) {
  // Counts above kMaxSlots are cut down to kMaxSlots; smaller counts, including 0, are kept.
  slotsWithToken_ = count > kMaxSlots ? kMaxSlots : count;
}

std::size_t Module::CountObjects(const CK_ATTRIBUTE *attributes, CK_ULONG count) {
  Attributes pattern;
  // A template that cannot be read counts as zero matches, so this call cannot be told apart from
  // one that found nothing.
  if (ReadTemplate(attributes, count, pattern) != CKR_OK) return 0;
  // The predicate accepts every object, so only the template decides what is counted.
  return token_.objects.Match(pattern, [](const Object &) { return true; }).size();
}

CK_RV Module::AddObject(const CK_ATTRIBUTE *attributes, CK_ULONG count, CK_OBJECT_HANDLE *handle) {
  if (handle == nullptr) return CKR_ARGUMENTS_BAD;
  Attributes given;
  const CK_RV rv = ReadTemplate(attributes, count, given);
  if (rv != CKR_OK) return rv;
  // A session object made here belongs to no session: it lasts until the
  // module is finalised or reset.
  *handle = StoreObject(0, std::move(given), false);
  return CKR_OK;
}

void Module::SetPins(const char *userPin, const char *officerPin) {
  // Each PIN is applied only when it is given and the face accepts it; a refused PIN leaves the
  // flags and failure count as they were.
  if (userPin != nullptr &&
      face_.SetPin(token_, PinOwner::kUser, reinterpret_cast<const CK_UTF8CHAR *>(userPin),
                   static_cast<CK_ULONG>(std::strlen(userPin))) == CKR_OK) {
    token_.userPinInitialized = true;
    token_.userPinFailures = 0;
    token_.changed = true;
  }
  // The officer branch never touches userPinInitialized; only the user PIN sets it.
  if (officerPin != nullptr &&
      face_.SetPin(token_, PinOwner::kOfficer, reinterpret_cast<const CK_UTF8CHAR *>(officerPin),
                   static_cast<CK_ULONG>(std::strlen(officerPin))) == CKR_OK) {
    token_.officerPinFailures = 0;
    token_.changed = true;
  }
}

}  // namespace vexa::modules
