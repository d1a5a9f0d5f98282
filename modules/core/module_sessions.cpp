/*
 * Keeps the module's open sessions, keyed by handles taken from a counter, together with the one
 * login that all of them share. DropSession, the shared path for closing, erases the session,
 * removes the session objects it made, and ends the login and tells the face once no session is
 * left.
 */
#include <algorithm>
#include <cstring>

#include "core/module.h"

namespace vexa::modules {

Session *Module::FindSession(CK_SESSION_HANDLE handle) {
  auto found = sessions_.find(handle);
  return found == sessions_.end() ? nullptr : &found->second;
}

void Module::DropSession(CK_SESSION_HANDLE handle) {
  sessions_.erase(handle);
  // Session objects end with the session that made them.
  token_.objects.RemoveIf([handle](const Object &object) { return object.session == handle; });
  // The login ends with the application's last session.
  if (sessions_.empty() && login_ != LoginState::kNobody) {
    login_ = LoginState::kNobody;
    face_.LoginChanged(token_, false);
  }
}

CK_RV Module::OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session) {
  if (session == nullptr) return CKR_ARGUMENTS_BAD;
  const CK_RV rv = CheckTokenSlot(slot);
  if (rv != CKR_OK) return rv;
  if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  if ((flags & CKF_RW_SESSION) == 0 && login_ == LoginState::kOfficer) {
    return CKR_SESSION_READ_WRITE_SO_EXISTS;
  }
  // kMaxSessions bounds the open sessions of all slots together, since sessions_ holds every
  // slot's sessions.
  if (sessions_.size() >= kMaxSessions) return CKR_SESSION_COUNT;
  const CK_SESSION_HANDLE handle = nextSession_++;
  Session opened;
  opened.slot = slot;
  opened.flags = flags;
  sessions_.emplace(handle, std::move(opened));
  *session = handle;
  return CKR_OK;
}

CK_RV Module::CloseSession(CK_SESSION_HANDLE session) {
  if (FindSession(session) == nullptr) return CKR_SESSION_HANDLE_INVALID;
  DropSession(session);
  return CKR_OK;
}

CK_RV Module::CloseAllSessions(CK_SLOT_ID slot) {
  if (slot >= SlotCount()) return CKR_SLOT_ID_INVALID;
  // The handles are collected first because DropSession erases from sessions_, which would break a
  // loop still walking it.
  std::vector<CK_SESSION_HANDLE> closing;
  for (const auto &[handle, session] : sessions_) {
    if (session.slot == slot) closing.push_back(handle);
  }
  for (CK_SESSION_HANDLE handle : closing) DropSession(handle);
  return CKR_OK;
}

CK_RV Module::GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
  const Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  // Zeroing first leaves every field not set below, ulDeviceError among them, at 0.
  std::memset(info, 0, sizeof *info);
  info->slotID = open->slot;
  info->flags = open->flags;
  // The state follows the shared login and this session's read-write flag; an officer login always
  // reports CKS_RW_SO_FUNCTIONS.
  switch (login_) {
    case LoginState::kNobody:
      info->state = open->ReadWrite() ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
      break;
    case LoginState::kUser:
      info->state = open->ReadWrite() ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
      break;
    case LoginState::kOfficer:
      info->state = CKS_RW_SO_FUNCTIONS;
      break;
  }
  return CKR_OK;
}

}  // namespace vexa::modules
