// The entry points of the function list, one per PKCS#11 function.
#pragma once

#include "binding/pkcs11.h"

namespace vexa::modules::entry {

// entry_general.cpp
CK_RV CK_CALL Initialize(CK_VOID_PTR args);
CK_RV CK_CALL Finalize(CK_VOID_PTR reserved);
CK_RV CK_CALL GetInfo(CK_INFO_PTR info);
CK_RV CK_CALL GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count);
CK_RV CK_CALL GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info);
CK_RV CK_CALL GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
CK_RV CK_CALL GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count);
CK_RV CK_CALL GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
CK_RV CK_CALL InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length,
                        CK_UTF8CHAR_PTR label);
CK_RV CK_CALL InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length);
CK_RV CK_CALL SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                     CK_UTF8CHAR_PTR newPin, CK_ULONG newLength);
CK_RV CK_CALL OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application,
                          CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session);
CK_RV CK_CALL CloseSession(CK_SESSION_HANDLE session);
CK_RV CK_CALL CloseAllSessions(CK_SLOT_ID slot);
CK_RV CK_CALL GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
CK_RV CK_CALL Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                    CK_ULONG length);
CK_RV CK_CALL Logout(CK_SESSION_HANDLE session);

// entry_objects.cpp
CK_RV CK_CALL CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                           CK_OBJECT_HANDLE_PTR object);
CK_RV CK_CALL DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
CK_RV CK_CALL GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
CK_RV CK_CALL FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes,
                              CK_ULONG count);
CK_RV CK_CALL FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                          CK_ULONG_PTR found);
CK_RV CK_CALL FindObjectsFinal(CK_SESSION_HANDLE session);

// entry_crypto.cpp
CK_RV CK_CALL EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_OBJECT_HANDLE key);
CK_RV CK_CALL Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                      CK_BYTE_PTR encrypted, CK_ULONG_PTR encryptedLength);
CK_RV CK_CALL DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_OBJECT_HANDLE key);
CK_RV CK_CALL Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted, CK_ULONG length,
                      CK_BYTE_PTR data, CK_ULONG_PTR dataLength);
CK_RV CK_CALL SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV CK_CALL Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                   CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength);
CK_RV CK_CALL GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV CK_CALL GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_ATTRIBUTE_PTR publicAttributes, CK_ULONG publicCount,
                              CK_ATTRIBUTE_PTR privateAttributes, CK_ULONG privateCount,
                              CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey);
CK_RV CK_CALL SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length);
CK_RV CK_CALL GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR random, CK_ULONG length);

// entry_unsupported.cpp: every other function of the list.
void FillUnsupported(CK_FUNCTION_LIST &list);

}  // namespace vexa::modules::entry
