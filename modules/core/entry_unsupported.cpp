// The functions of the list that neither module offers: multi-part
// operations, digests, verification, wrapping, derivation, copies, object
// sizes, attribute changes, operation state and slot events. Each is
// journaled and can be scripted like any other call.
#include "core/call.h"
#include "core/entry_points.h"

namespace vexa::modules::entry {
namespace {

CK_RV Refuse(const char *function, CK_SESSION_HANDLE session, CK_RV result) {
  return Call(
      function, Access::kInitialized, [&](CallLine &line) { line.Number("session", session); },
      [&](Module &) { return result; }, NoOutputs);
}

#define VEXA_UNSUPPORTED(NAME, PARAMETERS) \
  CK_RV CK_CALL NAME PARAMETERS { return Refuse("C_" #NAME, session, CKR_FUNCTION_NOT_SUPPORTED); }

VEXA_UNSUPPORTED(GetOperationState, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(SetOperationState, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG,
                                     CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
VEXA_UNSUPPORTED(CopyObject, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                              CK_ULONG, CK_OBJECT_HANDLE_PTR))
VEXA_UNSUPPORTED(GetObjectSize, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE, CK_ULONG_PTR))
VEXA_UNSUPPORTED(SetAttributeValue,
                 (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG))
VEXA_UNSUPPORTED(EncryptUpdate,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(EncryptFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(DecryptUpdate,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(DecryptFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(DigestInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR))
VEXA_UNSUPPORTED(Digest,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(DigestUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG))
VEXA_UNSUPPORTED(DigestKey, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE))
VEXA_UNSUPPORTED(DigestFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(SignUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG))
VEXA_UNSUPPORTED(SignFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(SignRecoverInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
VEXA_UNSUPPORTED(SignRecover,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(VerifyInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
VEXA_UNSUPPORTED(Verify, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG))
VEXA_UNSUPPORTED(VerifyUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG))
VEXA_UNSUPPORTED(VerifyFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG))
VEXA_UNSUPPORTED(VerifyRecoverInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
VEXA_UNSUPPORTED(VerifyRecover,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(DigestEncryptUpdate,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(DecryptDigestUpdate,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(SignEncryptUpdate,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(DecryptVerifyUpdate,
                 (CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(WrapKey, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                           CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
VEXA_UNSUPPORTED(UnwrapKey,
                 (CK_SESSION_HANDLE session, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                  CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
VEXA_UNSUPPORTED(DeriveKey, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                             CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))

#undef VEXA_UNSUPPORTED

// Calls run to completion before they return: there is nothing to ask
// about or to cancel.
CK_RV CK_CALL GetFunctionStatus(CK_SESSION_HANDLE session) {
  return Refuse("C_GetFunctionStatus", session, CKR_FUNCTION_NOT_PARALLEL);
}

CK_RV CK_CALL CancelFunction(CK_SESSION_HANDLE session) {
  return Refuse("C_CancelFunction", session, CKR_FUNCTION_NOT_PARALLEL);
}

CK_RV CK_CALL WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR, CK_VOID_PTR) {
  return Call(
      "C_WaitForSlotEvent", Access::kInitialized,
      [&](CallLine &line) { line.Flags("flags", flags); },
      [&](Module &) { return CKR_FUNCTION_NOT_SUPPORTED; }, NoOutputs);
}

}  // namespace

void FillUnsupported(CK_FUNCTION_LIST &list) {
  list.C_GetOperationState = GetOperationState;
  list.C_SetOperationState = SetOperationState;
  list.C_CopyObject = CopyObject;
  list.C_GetObjectSize = GetObjectSize;
  list.C_SetAttributeValue = SetAttributeValue;
  list.C_EncryptUpdate = EncryptUpdate;
  list.C_EncryptFinal = EncryptFinal;
  list.C_DecryptUpdate = DecryptUpdate;
  list.C_DecryptFinal = DecryptFinal;
  list.C_DigestInit = DigestInit;
  list.C_Digest = Digest;
  list.C_DigestUpdate = DigestUpdate;
  list.C_DigestKey = DigestKey;
  list.C_DigestFinal = DigestFinal;
  list.C_SignUpdate = SignUpdate;
  list.C_SignFinal = SignFinal;
  list.C_SignRecoverInit = SignRecoverInit;
  list.C_SignRecover = SignRecover;
  list.C_VerifyInit = VerifyInit;
  list.C_Verify = Verify;
  list.C_VerifyUpdate = VerifyUpdate;
  list.C_VerifyFinal = VerifyFinal;
  list.C_VerifyRecoverInit = VerifyRecoverInit;
  list.C_VerifyRecover = VerifyRecover;
  list.C_DigestEncryptUpdate = DigestEncryptUpdate;
  list.C_DecryptDigestUpdate = DecryptDigestUpdate;
  list.C_SignEncryptUpdate = SignEncryptUpdate;
  list.C_DecryptVerifyUpdate = DecryptVerifyUpdate;
  list.C_WrapKey = WrapKey;
  list.C_UnwrapKey = UnwrapKey;
  list.C_DeriveKey = DeriveKey;
  list.C_GetFunctionStatus = GetFunctionStatus;
  list.C_CancelFunction = CancelFunction;
  list.C_WaitForSlotEvent = WaitForSlotEvent;
}

}  // namespace vexa::modules::entry
