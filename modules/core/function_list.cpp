// C_GetFunctionList, the one PKCS#11 symbol the module exports.
#include "core/entry_points.h"
#include "core/export.h"

extern "C" VEXA_MODULE_EXPORT CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

namespace vexa::modules::entry {
namespace {

CK_FUNCTION_LIST MakeFunctionList() {
  CK_FUNCTION_LIST list{};
  list.version = {2, 11};
  list.C_Initialize = Initialize;
  list.C_Finalize = Finalize;
  list.C_GetInfo = GetInfo;
  list.C_GetFunctionList = C_GetFunctionList;
  list.C_GetSlotList = GetSlotList;
  list.C_GetSlotInfo = GetSlotInfo;
  list.C_GetTokenInfo = GetTokenInfo;
  list.C_GetMechanismList = GetMechanismList;
  list.C_GetMechanismInfo = GetMechanismInfo;
  list.C_InitToken = InitToken;
  list.C_InitPIN = InitPIN;
  list.C_SetPIN = SetPIN;
  list.C_OpenSession = OpenSession;
  list.C_CloseSession = CloseSession;
  list.C_CloseAllSessions = CloseAllSessions;
  list.C_GetSessionInfo = GetSessionInfo;
  list.C_Login = Login;
  list.C_Logout = Logout;
  list.C_CreateObject = CreateObject;
  list.C_DestroyObject = DestroyObject;
  list.C_GetAttributeValue = GetAttributeValue;
  list.C_FindObjectsInit = FindObjectsInit;
  list.C_FindObjects = FindObjects;
  list.C_FindObjectsFinal = FindObjectsFinal;
  list.C_EncryptInit = EncryptInit;
  list.C_Encrypt = Encrypt;
  list.C_DecryptInit = DecryptInit;
  list.C_Decrypt = Decrypt;
  list.C_SignInit = SignInit;
  list.C_Sign = Sign;
  list.C_GenerateKey = GenerateKey;
  list.C_GenerateKeyPair = GenerateKeyPair;
  list.C_SeedRandom = SeedRandom;
  list.C_GenerateRandom = GenerateRandom;
  FillUnsupported(list);
  return list;
}

}  // namespace
}  // namespace vexa::modules::entry

extern "C" CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  static CK_FUNCTION_LIST functions = vexa::modules::entry::MakeFunctionList();
  *list = &functions;
  return CKR_OK;
}
