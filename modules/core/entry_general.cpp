/*
 * Exposes the general, slot, mechanism, token, PIN, session and login entry points as Call
 * wrappers that journal arguments, forward to the Module and journal selected outputs. Slot,
 * mechanism and session queries and Logout need only initialisation, while token info, token and
 * PIN setup and Login go through token access. List queries journal the count with ReportCount,
 * which covers both the full answer and the short-buffer answer.
 */
#include "core/call.h"
#include "core/entry_points.h"
#include "core/names.h"

namespace vexa::modules::entry {
namespace {

std::string CountText(const CK_ULONG *count) {
  // A null count is journaled as "null" rather than dereferenced.
  return count == nullptr ? "null" : std::to_string(*count);
}

// The count of a list query comes back with the list and with
// CKR_BUFFER_TOO_SMALL.
auto ReportCount(CK_ULONG_PTR count) {
  // Captures the pointer by value so the returned lambda stays valid after ReportCount returns.
  return [count](CallLine &line, CK_RV rv) {
    if ((rv == CKR_OK || rv == CKR_BUFFER_TOO_SMALL) && count != nullptr) {
      line.OutputNumber("count", *count);
    }
  };
}

}  // namespace

CK_RV CK_CALL Initialize(CK_VOID_PTR args) {
  // kAlways: this is the only entry point Perform runs before initialisation.
  return Call(
      "C_Initialize", Access::kAlways,
      [&](CallLine &line) {
        line.Pointer("args", args);
        // The flags are journaled only for non-null args, read through CK_C_INITIALIZE_ARGS.
        if (args != nullptr) line.Flags("flags", static_cast<CK_C_INITIALIZE_ARGS *>(args)->flags);
      },
      [&](Module &module) { return module.Initialize(args); }, NoOutputs);
}

CK_RV CK_CALL Finalize(CK_VOID_PTR reserved) {
  // kInitialized, so a second Finalize gets CKR_CRYPTOKI_NOT_INITIALIZED from Perform without
  // reaching the Module.
  return Call(
      "C_Finalize", Access::kInitialized,
      [&](CallLine &line) { line.Pointer("reserved", reserved); },
      [&](Module &module) { return module.Finalize(reserved); }, NoOutputs);
}

CK_RV CK_CALL GetInfo(CK_INFO_PTR info) {
  return Call(
      "C_GetInfo", Access::kInitialized, [&](CallLine &line) { line.Pointer("info", info); },
      [&](Module &module) { return module.GetInfo(info); }, NoOutputs);
}

CK_RV CK_CALL GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  return Call(
      "C_GetSlotList", Access::kInitialized,
      [&](CallLine &line) {
        // The count is journaled as the caller gave it; ReportCount adds the value written back.
        line.Flag("present", tokenPresent).Pointer("list", list).Text("count", CountText(count));
      },
      [&](Module &module) { return module.GetSlotList(tokenPresent, list, count); },
      ReportCount(count));
}

CK_RV CK_CALL GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  return Call(
      "C_GetSlotInfo", Access::kInitialized,
      [&](CallLine &line) { line.Number("slot", slot).Pointer("info", info); },
      [&](Module &module) { return module.GetSlotInfo(slot, info); }, NoOutputs);
}

CK_RV CK_CALL GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  // kReadsToken: token information is read from the token's content.
  return Call(
      "C_GetTokenInfo", Access::kReadsToken,
      [&](CallLine &line) { line.Number("slot", slot).Pointer("info", info); },
      [&](Module &module) { return module.GetTokenInfo(slot, info); },
      [&](CallLine &line, CK_RV rv) {
        if (rv == CKR_OK) {
          // Journals the whole fixed-size serial field, read only on success.
          line.Output("serial", ByteString(info->serialNumber, sizeof info->serialNumber));
        }
      });
}

CK_RV CK_CALL GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  return Call(
      "C_GetMechanismList", Access::kInitialized,
      [&](CallLine &line) {
        line.Number("slot", slot).Pointer("list", list).Text("count", CountText(count));
      },
      [&](Module &module) { return module.GetMechanismList(slot, list, count); },
      ReportCount(count));
}

CK_RV CK_CALL GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type,
                               CK_MECHANISM_INFO_PTR info) {
  return Call(
      "C_GetMechanismInfo", Access::kInitialized,
      [&](CallLine &line) {
        line.Number("slot", slot).Text("type", MechanismName(type)).Pointer("info", info);
      },
      [&](Module &module) { return module.GetMechanismInfo(slot, type, info); }, NoOutputs);
}

CK_RV CK_CALL InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length,
                        CK_UTF8CHAR_PTR label) {
  return Call(
      "C_InitToken", Access::kChangesToken,
      [&](CallLine &line) {
        // The label is always journaled as 32 bytes, the fixed width of the PKCS#11 token label
        // field; the PIN uses the given length.
        line.Number("slot", slot).Bytes("pin", pin, length).Bytes("label", label, 32);
      },
      [&](Module &module) { return module.InitToken(slot, pin, length, label); }, NoOutputs);
}

CK_RV CK_CALL InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  return Call(
      "C_InitPIN", Access::kChangesToken,
      [&](CallLine &line) { line.Number("session", session).Bytes("pin", pin, length); },
      [&](Module &module) { return module.InitPin(session, pin, length); }, NoOutputs);
}

CK_RV CK_CALL SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                     CK_UTF8CHAR_PTR newPin, CK_ULONG newLength) {
  return Call(
      "C_SetPIN", Access::kChangesToken,
      [&](CallLine &line) {
        line.Number("session", session)
            .Bytes("old", oldPin, oldLength)
            .Bytes("new", newPin, newLength);
      },
      [&](Module &module) { return module.SetPin(session, oldPin, oldLength, newPin, newLength); },
      NoOutputs);
}

CK_RV CK_CALL OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application,
                          CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session) {
  return Call(
      "C_OpenSession", Access::kInitialized,
      [&](CallLine &line) {
        line.Number("slot", slot)
            .Flags("flags", flags)
            .Pointer("app", application)
            .Pointer("notify", reinterpret_cast<const void *>(notify));
      },
      [&](Module &module) { return module.OpenSession(slot, flags, session); },
      [&](CallLine &line, CK_RV rv) {
        // The handle is read only on success.
        if (rv == CKR_OK) line.OutputNumber("session", *session);
      });
}

CK_RV CK_CALL CloseSession(CK_SESSION_HANDLE session) {
  return Call(
      "C_CloseSession", Access::kInitialized,
      [&](CallLine &line) { line.Number("session", session); },
      [&](Module &module) { return module.CloseSession(session); }, NoOutputs);
}

CK_RV CK_CALL CloseAllSessions(CK_SLOT_ID slot) {
  return Call(
      "C_CloseAllSessions", Access::kInitialized,
      [&](CallLine &line) { line.Number("slot", slot); },
      [&](Module &module) { return module.CloseAllSessions(slot); }, NoOutputs);
}

CK_RV CK_CALL GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
  return Call(
      "C_GetSessionInfo", Access::kInitialized,
      [&](CallLine &line) { line.Number("session", session).Pointer("info", info); },
      [&](Module &module) { return module.GetSessionInfo(session, info); },
      [&](CallLine &line, CK_RV rv) {
        // The state is journaled as a number and the flags as hex.
        if (rv == CKR_OK) line.OutputNumber("state", info->state).Output("flags", Hex(info->flags));
      });
}

CK_RV CK_CALL Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                    CK_ULONG length) {
  return Call(
      "C_Login", Access::kChangesToken,
      [&](CallLine &line) {
        // UserName gives the user type as text.
        line.Number("session", session).Text("user", UserName(user)).Bytes("pin", pin, length);
      },
      [&](Module &module) { return module.Login(session, user, pin, length); }, NoOutputs);
}

CK_RV CK_CALL Logout(CK_SESSION_HANDLE session) {
  return Call(
      "C_Logout", Access::kInitialized, [&](CallLine &line) { line.Number("session", session); },
      [&](Module &module) { return module.Logout(session); }, NoOutputs);
}

}  // namespace vexa::modules::entry
