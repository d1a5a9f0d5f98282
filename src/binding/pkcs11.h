/* Cryptoki v2.11 declarations used by the library and by the stand-in
 * modules, written from the public standard.
 *
 * ABI: on Windows, 32- and 64-bit, every structure is packed to 1 byte and
 * CK_ULONG and handles are 32 bits (unsigned long there); on 32-bit Windows
 * every entry point is cdecl, x64 has one convention. Elsewhere the usual
 * convention of the platform holds (CK_ULONG is unsigned long, natural
 * alignment), which is what real modules such as SoftHSM2 are built with. */
#ifndef VEXA_BINDING_PKCS11_H
#define VEXA_BINDING_PKCS11_H

#if defined(_WIN32)
#define CK_CALL __cdecl
#pragma pack(push, 1)
#else
#define CK_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The four one-byte types are all unsigned char, so CK_BBOOL values take CK_TRUE or CK_FALSE as
   single bytes and text fields convert freely to and from uint8_t buffers. */
typedef unsigned char CK_BYTE;
typedef CK_BYTE CK_CHAR;
typedef CK_BYTE CK_UTF8CHAR;
typedef CK_BYTE CK_BBOOL;
/* Every handle, count, length, flag word and return code below rests on this type: 32 bits on
   Windows, where long stays 32 bits, but 64 bits on 64-bit Unix-like builds, so structure sizes
   and the target of a length pointer differ between them. */
typedef unsigned long CK_ULONG;
typedef long CK_LONG;
typedef CK_ULONG CK_FLAGS;

/* Each pointer alias targets exactly its base type; on a 64-bit Unix-like build a CK_ULONG_PTR
   targets eight bytes, so the address of a uint32_t cannot stand in for it. */
typedef CK_BYTE *CK_BYTE_PTR;
typedef CK_CHAR *CK_CHAR_PTR;
typedef CK_UTF8CHAR *CK_UTF8CHAR_PTR;
typedef CK_ULONG *CK_ULONG_PTR;
typedef void *CK_VOID_PTR;
typedef CK_VOID_PTR *CK_VOID_PTR_PTR;

#define CK_FALSE 0
#define CK_TRUE 1
/* A plain 0 is a null pointer constant in both C and C++, so it can be passed for any pointer
   parameter. */
#define NULL_PTR 0

/* Return codes share CK_ULONG and compare directly with the CKR_ values below; CKR_OK, zero, is
   the one success code. */
typedef CK_ULONG CK_RV;
typedef CK_ULONG CK_SLOT_ID;
typedef CK_SLOT_ID *CK_SLOT_ID_PTR;
/* Slot, session and object handles are all plain CK_ULONG, so the compiler accepts a session
   handle where an object handle is expected; only the argument position tells them apart. */
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_SESSION_HANDLE *CK_SESSION_HANDLE_PTR;
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_OBJECT_HANDLE *CK_OBJECT_HANDLE_PTR;
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_ULONG CK_KEY_TYPE;
typedef CK_ULONG CK_CERTIFICATE_TYPE;
typedef CK_ULONG CK_ATTRIBUTE_TYPE;
typedef CK_ULONG CK_MECHANISM_TYPE;
typedef CK_MECHANISM_TYPE *CK_MECHANISM_TYPE_PTR;
typedef CK_ULONG CK_USER_TYPE;
typedef CK_ULONG CK_STATE;
typedef CK_ULONG CK_NOTIFICATION;

typedef struct CK_VERSION {
  CK_BYTE major;
  CK_BYTE minor;
} CK_VERSION;
typedef CK_VERSION *CK_VERSION_PTR;

/* Worked layout: on a 64-bit Unix-like build flags cannot sit at offset 34 and moves to 40, giving
   88 bytes in all, while the packed Windows layout keeps it at 34 and totals 72. The text fields
   are fixed width and blank-padded, not zero-terminated, so they cannot be read as C strings. */
typedef struct CK_INFO {
  CK_VERSION cryptokiVersion;
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_UTF8CHAR libraryDescription[32];
  CK_VERSION libraryVersion;
} CK_INFO;
typedef CK_INFO *CK_INFO_PTR;

/* Ninety-six bytes of text put flags at offset 96 in both layouts; it is tested against
   CKF_TOKEN_PRESENT, CKF_REMOVABLE_DEVICE and CKF_HW_SLOT. */
typedef struct CK_SLOT_INFO {
  CK_UTF8CHAR slotDescription[64];
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
} CK_SLOT_INFO;
typedef CK_SLOT_INFO *CK_SLOT_INFO_PTR;

/* Worked size: 96 bytes of text, eleven CK_ULONG words, four bytes of versions and 16 of time give
   160 bytes on Windows and 204, rounded to 208, on a 64-bit Unix-like build. Counters may hold
   CK_UNAVAILABLE_INFORMATION, and the session maxima CK_EFFECTIVELY_INFINITE, instead of a count. */
typedef struct CK_TOKEN_INFO {
  CK_UTF8CHAR label[32];
  CK_UTF8CHAR manufacturerID[32];
  CK_UTF8CHAR model[16];
  CK_CHAR serialNumber[16];
  CK_FLAGS flags;
  CK_ULONG ulMaxSessionCount;
  CK_ULONG ulSessionCount;
  CK_ULONG ulMaxRwSessionCount;
  CK_ULONG ulRwSessionCount;
  CK_ULONG ulMaxPinLen;
  CK_ULONG ulMinPinLen;
  CK_ULONG ulTotalPublicMemory;
  CK_ULONG ulFreePublicMemory;
  CK_ULONG ulTotalPrivateMemory;
  CK_ULONG ulFreePrivateMemory;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
  CK_CHAR utcTime[16];
} CK_TOKEN_INFO;
typedef CK_TOKEN_INFO *CK_TOKEN_INFO_PTR;

typedef struct CK_SESSION_INFO {
  CK_SLOT_ID slotID;
  CK_STATE state;
  CK_FLAGS flags;
  CK_ULONG ulDeviceError;
} CK_SESSION_INFO;
typedef CK_SESSION_INFO *CK_SESSION_INFO_PTR;

/* One template entry: pValue is the caller's buffer and ulValueLen its size in bytes. Reading with
   a null pValue asks only for the length, and a length of CK_UNAVAILABLE_INFORMATION means the
   value is withheld or absent. Sizes: 12 bytes on 32-bit Windows, 16 packed on 64-bit Windows, 24
   on a 64-bit Unix-like build. */
typedef struct CK_ATTRIBUTE {
  CK_ATTRIBUTE_TYPE type;
  CK_VOID_PTR pValue;
  CK_ULONG ulValueLen;
} CK_ATTRIBUTE;
typedef CK_ATTRIBUTE *CK_ATTRIBUTE_PTR;

/* A mechanism without parameter has a null pParameter and a zero length, as binding::Mechanism
   builds it; the RSA mechanisms below take none. */
typedef struct CK_MECHANISM {
  CK_MECHANISM_TYPE mechanism;
  CK_VOID_PTR pParameter;
  CK_ULONG ulParameterLen;
} CK_MECHANISM;
typedef CK_MECHANISM *CK_MECHANISM_PTR;

/* The key size range a mechanism accepts, in bits for RSA; flags holds the bits from CKF_HW
   through CKF_UNWRAP. */
typedef struct CK_MECHANISM_INFO {
  CK_ULONG ulMinKeySize;
  CK_ULONG ulMaxKeySize;
  CK_FLAGS flags;
} CK_MECHANISM_INFO;
typedef CK_MECHANISM_INFO *CK_MECHANISM_INFO_PTR;

typedef CK_RV(CK_CALL *CK_NOTIFY)(CK_SESSION_HANDLE hSession, CK_NOTIFICATION event,
                                  CK_VOID_PTR pApplication);
/* Mutex callbacks an application may lend the module through CK_C_INITIALIZE_ARGS; each answers
   with a CK_RV like the entry points. */
typedef CK_RV(CK_CALL *CK_CREATEMUTEX)(CK_VOID_PTR_PTR ppMutex);
typedef CK_RV(CK_CALL *CK_DESTROYMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL *CK_LOCKMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL *CK_UNLOCKMUTEX)(CK_VOID_PTR pMutex);

/* A null pointer in place of this structure, or one with all four callbacks null and
   CKF_OS_LOCKING_OK clear, tells the module it will not be called from several threads at once;
   pReserved must be null. */
typedef struct CK_C_INITIALIZE_ARGS {
  CK_CREATEMUTEX CreateMutex;
  CK_DESTROYMUTEX DestroyMutex;
  CK_LOCKMUTEX LockMutex;
  CK_UNLOCKMUTEX UnlockMutex;
  CK_FLAGS flags;
  CK_VOID_PTR pReserved;
} CK_C_INITIALIZE_ARGS;
typedef CK_C_INITIALIZE_ARGS *CK_C_INITIALIZE_ARGS_PTR;

/* Flags. */
#define CKF_TOKEN_PRESENT 0x00000001UL
/* One number serves several flag words: CKF_TOKEN_PRESENT, CKF_RNG, CKF_HW and
   CKF_LIBRARY_CANT_CREATE_OS_THREADS are all 1, and this value 2 is also CKF_WRITE_PROTECTED,
   CKF_RW_SESSION and CKF_OS_LOCKING_OK, so a flag means something only when tested against the
   field it belongs to. */
#define CKF_REMOVABLE_DEVICE 0x00000002UL
#define CKF_HW_SLOT 0x00000004UL
#define CKF_RNG 0x00000001UL
#define CKF_WRITE_PROTECTED 0x00000002UL
#define CKF_LOGIN_REQUIRED 0x00000004UL
#define CKF_USER_PIN_INITIALIZED 0x00000008UL
#define CKF_TOKEN_INITIALIZED 0x00000400UL
/* PIN counter bits report failed attempts for the user and, from CKF_SO_PIN_COUNT_LOW on, for the
   security officer; CKF_USER_PIN_COUNT_LOW has the same value as CKF_GENERATE_KEY_PAIR. */
#define CKF_USER_PIN_COUNT_LOW 0x00010000UL
#define CKF_USER_PIN_FINAL_TRY 0x00020000UL
#define CKF_USER_PIN_LOCKED 0x00040000UL
#define CKF_USER_PIN_TO_BE_CHANGED 0x00080000UL
#define CKF_SO_PIN_COUNT_LOW 0x00100000UL
#define CKF_SO_PIN_FINAL_TRY 0x00200000UL
#define CKF_SO_PIN_LOCKED 0x00400000UL
/* Session flags for C_OpenSession and CK_SESSION_INFO; a 2.11 module expects CKF_SERIAL_SESSION on
   every open, and CKF_RW_SESSION is needed to create or destroy token objects. */
#define CKF_RW_SESSION 0x00000002UL
#define CKF_SERIAL_SESSION 0x00000004UL
#define CKF_LIBRARY_CANT_CREATE_OS_THREADS 0x00000001UL
#define CKF_OS_LOCKING_OK 0x00000002UL
/* Capability bits of CK_MECHANISM_INFO.flags, one per kind of use. */
#define CKF_HW 0x00000001UL
#define CKF_ENCRYPT 0x00000100UL
#define CKF_DECRYPT 0x00000200UL
#define CKF_SIGN 0x00000800UL
#define CKF_SIGN_RECOVER 0x00001000UL
#define CKF_VERIFY 0x00002000UL
#define CKF_VERIFY_RECOVER 0x00004000UL
#define CKF_GENERATE 0x00008000UL
#define CKF_GENERATE_KEY_PAIR 0x00010000UL
#define CKF_WRAP 0x00020000UL
#define CKF_UNWRAP 0x00040000UL

/* Users and session states. */
#define CKU_SO 0UL
/* C_Login's userType: CKU_USER for the normal PIN, while CKU_SO is zero, so a zero-initialised
   user type means the officer. */
#define CKU_USER 1UL
/* CK_SESSION_INFO.state values: 0 and 1 are read-only sessions, 2 to 4 read-write. */
#define CKS_RO_PUBLIC_SESSION 0UL
#define CKS_RO_USER_FUNCTIONS 1UL
#define CKS_RW_PUBLIC_SESSION 2UL
#define CKS_RW_USER_FUNCTIONS 3UL
#define CKS_RW_SO_FUNCTIONS 4UL

/* Object classes, key types, certificate types. */
#define CKO_DATA 0UL
/* Values of CKA_CLASS; CKO_DATA is 0, the same number as CKK_RSA and CKC_X_509, each meaningful
   only inside its own attribute. The top bit opens the vendor range here and in the other vendor
   values below. */
#define CKO_CERTIFICATE 1UL
#define CKO_PUBLIC_KEY 2UL
#define CKO_PRIVATE_KEY 3UL
#define CKO_SECRET_KEY 4UL
#define CKO_VENDOR_DEFINED 0x80000000UL
#define CKK_RSA 0UL
#define CKK_GENERIC_SECRET 0x10UL
#define CKK_AES 0x1FUL
#define CKK_VENDOR_DEFINED 0x80000000UL
#define CKC_X_509 0UL

/* Attribute types. */
#define CKA_CLASS 0x0000UL
/* Types for CK_ATTRIBUTE.type; flags such as CKA_TOKEN, CKA_PRIVATE and CKA_SIGN take a one-byte
   CK_BBOOL, while CKA_CLASS, CKA_KEY_TYPE and CKA_CERTIFICATE_TYPE take a CK_ULONG whose size
   follows the platform. */
#define CKA_TOKEN 0x0001UL
#define CKA_PRIVATE 0x0002UL
#define CKA_LABEL 0x0003UL
#define CKA_APPLICATION 0x0010UL
#define CKA_VALUE 0x0011UL
#define CKA_OBJECT_ID 0x0012UL
#define CKA_CERTIFICATE_TYPE 0x0080UL
#define CKA_ISSUER 0x0081UL
#define CKA_SERIAL_NUMBER 0x0082UL
#define CKA_KEY_TYPE 0x0100UL
#define CKA_SUBJECT 0x0101UL
#define CKA_ID 0x0102UL
#define CKA_SENSITIVE 0x0103UL
#define CKA_ENCRYPT 0x0104UL
#define CKA_DECRYPT 0x0105UL
#define CKA_WRAP 0x0106UL
#define CKA_UNWRAP 0x0107UL
#define CKA_SIGN 0x0108UL
#define CKA_SIGN_RECOVER 0x0109UL
#define CKA_VERIFY 0x010AUL
#define CKA_VERIFY_RECOVER 0x010BUL
#define CKA_DERIVE 0x010CUL
#define CKA_START_DATE 0x0110UL
#define CKA_END_DATE 0x0111UL
/* RSA components are big-endian byte strings sized by the key, except CKA_MODULUS_BITS, a
   CK_ULONG; a 2048-bit key has a 256-byte CKA_MODULUS. */
#define CKA_MODULUS 0x0120UL
#define CKA_MODULUS_BITS 0x0121UL
#define CKA_PUBLIC_EXPONENT 0x0122UL
#define CKA_PRIVATE_EXPONENT 0x0123UL
#define CKA_PRIME_1 0x0124UL
#define CKA_PRIME_2 0x0125UL
#define CKA_EXPONENT_1 0x0126UL
#define CKA_EXPONENT_2 0x0127UL
#define CKA_COEFFICIENT 0x0128UL
/* CKA_VALUE_LEN is a CK_ULONG byte length; CKA_EXTRACTABLE through CKA_ALWAYS_SENSITIVE and
   CKA_MODIFIABLE are CK_BBOOL, CKA_KEY_GEN_MECHANISM a mechanism type. */
#define CKA_VALUE_LEN 0x0161UL
#define CKA_EXTRACTABLE 0x0162UL
#define CKA_LOCAL 0x0163UL
#define CKA_NEVER_EXTRACTABLE 0x0164UL
#define CKA_ALWAYS_SENSITIVE 0x0165UL
#define CKA_KEY_GEN_MECHANISM 0x0166UL
#define CKA_MODIFIABLE 0x0170UL
#define CKA_VENDOR_DEFINED 0x80000000UL

/* Mechanisms. */
#define CKM_RSA_PKCS_KEY_PAIR_GEN 0x0000UL
/* CKM_RSA_PKCS adds PKCS #1 v1.5 padding, so encrypted input must be at least 11 bytes shorter
   than the modulus, at most 245 bytes for a 256-byte modulus; CKM_RSA_X_509 is raw RSA, input at
   most the modulus length. */
#define CKM_RSA_PKCS 0x0001UL
#define CKM_RSA_X_509 0x0003UL
#define CKM_VENDOR_DEFINED 0x80000000UL

/* Return values. */
#define CKR_OK 0x000UL
/* Return codes are whole numbers, not bit sets: CKR_CANCEL is 1 and CKR_HOST_MEMORY 2, yet 3 is
   CKR_SLOT_ID_INVALID, not both. */
#define CKR_CANCEL 0x001UL
#define CKR_HOST_MEMORY 0x002UL
#define CKR_SLOT_ID_INVALID 0x003UL
#define CKR_GENERAL_ERROR 0x005UL
#define CKR_FUNCTION_FAILED 0x006UL
#define CKR_ARGUMENTS_BAD 0x007UL
#define CKR_NO_EVENT 0x008UL
#define CKR_NEED_TO_CREATE_THREADS 0x009UL
#define CKR_CANT_LOCK 0x00AUL
#define CKR_ATTRIBUTE_READ_ONLY 0x010UL
#define CKR_ATTRIBUTE_SENSITIVE 0x011UL
#define CKR_ATTRIBUTE_TYPE_INVALID 0x012UL
#define CKR_ATTRIBUTE_VALUE_INVALID 0x013UL
#define CKR_DATA_INVALID 0x020UL
#define CKR_DATA_LEN_RANGE 0x021UL
#define CKR_DEVICE_ERROR 0x030UL
#define CKR_DEVICE_MEMORY 0x031UL
#define CKR_DEVICE_REMOVED 0x032UL
#define CKR_ENCRYPTED_DATA_INVALID 0x040UL
#define CKR_ENCRYPTED_DATA_LEN_RANGE 0x041UL
#define CKR_FUNCTION_CANCELED 0x050UL
#define CKR_FUNCTION_NOT_PARALLEL 0x051UL
#define CKR_FUNCTION_NOT_SUPPORTED 0x054UL
#define CKR_KEY_HANDLE_INVALID 0x060UL
#define CKR_KEY_SIZE_RANGE 0x062UL
#define CKR_KEY_TYPE_INCONSISTENT 0x063UL
#define CKR_KEY_FUNCTION_NOT_PERMITTED 0x068UL
#define CKR_MECHANISM_INVALID 0x070UL
#define CKR_MECHANISM_PARAM_INVALID 0x071UL
#define CKR_OBJECT_HANDLE_INVALID 0x082UL
#define CKR_OPERATION_ACTIVE 0x090UL
#define CKR_OPERATION_NOT_INITIALIZED 0x091UL
/* CKR_PIN_INCORRECT answers a wrong PIN, CKR_PIN_LEN_RANGE a length the token refuses,
   CKR_PIN_LOCKED a spent retry count. */
#define CKR_PIN_INCORRECT 0x0A0UL
#define CKR_PIN_INVALID 0x0A1UL
#define CKR_PIN_LEN_RANGE 0x0A2UL
#define CKR_PIN_EXPIRED 0x0A3UL
#define CKR_PIN_LOCKED 0x0A4UL
#define CKR_SESSION_CLOSED 0x0B0UL
#define CKR_SESSION_COUNT 0x0B1UL
#define CKR_SESSION_HANDLE_INVALID 0x0B3UL
#define CKR_SESSION_PARALLEL_NOT_SUPPORTED 0x0B4UL
#define CKR_SESSION_READ_ONLY 0x0B5UL
#define CKR_SESSION_EXISTS 0x0B6UL
#define CKR_SESSION_READ_ONLY_EXISTS 0x0B7UL
#define CKR_SESSION_READ_WRITE_SO_EXISTS 0x0B8UL
#define CKR_SIGNATURE_INVALID 0x0C0UL
#define CKR_SIGNATURE_LEN_RANGE 0x0C1UL
#define CKR_TEMPLATE_INCOMPLETE 0x0D0UL
#define CKR_TEMPLATE_INCONSISTENT 0x0D1UL
#define CKR_TOKEN_NOT_PRESENT 0x0E0UL
#define CKR_TOKEN_NOT_RECOGNIZED 0x0E1UL
#define CKR_TOKEN_WRITE_PROTECTED 0x0E2UL
/* Login state is shared by all of an application's sessions on a token, so a second C_Login gets
   CKR_USER_ALREADY_LOGGED_IN. */
#define CKR_USER_ALREADY_LOGGED_IN 0x100UL
#define CKR_USER_NOT_LOGGED_IN 0x101UL
#define CKR_USER_PIN_NOT_INITIALIZED 0x102UL
#define CKR_USER_TYPE_INVALID 0x103UL
#define CKR_USER_ANOTHER_ALREADY_LOGGED_IN 0x104UL
#define CKR_USER_TOO_MANY_TYPES 0x105UL
#define CKR_RANDOM_SEED_NOT_SUPPORTED 0x120UL
#define CKR_RANDOM_NO_RNG 0x121UL
/* Output calls answer a short buffer with CKR_BUFFER_TOO_SMALL after writing the needed size into
   the length word, and a null output pointer with the size alone and CKR_OK; CallerLength relays
   that size to the caller's 32-bit word. */
#define CKR_BUFFER_TOO_SMALL 0x150UL
#define CKR_SAVED_STATE_INVALID 0x160UL
#define CKR_INFORMATION_SENSITIVE 0x170UL
#define CKR_STATE_UNSAVEABLE 0x180UL
/* Calls before C_Initialize get CKR_CRYPTOKI_NOT_INITIALIZED; a second C_Initialize without
   C_Finalize gets CKR_CRYPTOKI_ALREADY_INITIALIZED. */
#define CKR_CRYPTOKI_NOT_INITIALIZED 0x190UL
#define CKR_CRYPTOKI_ALREADY_INITIALIZED 0x191UL
#define CKR_MUTEX_BAD 0x1A0UL
#define CKR_MUTEX_NOT_LOCKED 0x1A1UL
#define CKR_VENDOR_DEFINED 0x80000000UL

/* An attribute whose value cannot be revealed or does not exist reports
 * this length. */
#define CK_UNAVAILABLE_INFORMATION (~0UL)
/* The all-ones value above is 0xFFFFFFFF on Windows and 0xFFFFFFFFFFFFFFFF on a 64-bit Unix-like
   build, which a uint32_t copy cuts to 0xFFFFFFFF. Zero in a session maximum means no limit. */
#define CK_EFFECTIVELY_INFINITE 0UL

/* Declared ahead so the C_GetFunctionList type can name a pointer to the list before its members
   exist. */
typedef struct CK_FUNCTION_LIST CK_FUNCTION_LIST;
typedef CK_FUNCTION_LIST *CK_FUNCTION_LIST_PTR;
typedef CK_FUNCTION_LIST_PTR *CK_FUNCTION_LIST_PTR_PTR;

/* Entry point types, in the order of the function list. */
typedef CK_RV(CK_CALL *CK_C_Initialize)(CK_VOID_PTR pInitArgs);
typedef CK_RV(CK_CALL *CK_C_Finalize)(CK_VOID_PTR pReserved);
typedef CK_RV(CK_CALL *CK_C_GetInfo)(CK_INFO_PTR pInfo);
/* A module exports this so a caller can obtain its list; it writes a pointer to the module's own
   list, through which the other entry points are reached. */
typedef CK_RV(CK_CALL *CK_C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
/* With a null slot list only the count comes back; with a list, pulCount holds its room on entry
   and the slot count on return, and a true tokenPresent keeps only slots holding a token. */
typedef CK_RV(CK_CALL *CK_C_GetSlotList)(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                         CK_ULONG_PTR pulCount);
typedef CK_RV(CK_CALL *CK_C_GetSlotInfo)(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
typedef CK_RV(CK_CALL *CK_C_GetTokenInfo)(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
typedef CK_RV(CK_CALL *CK_C_GetMechanismList)(CK_SLOT_ID slotID,
                                              CK_MECHANISM_TYPE_PTR pMechanismList,
                                              CK_ULONG_PTR pulCount);
typedef CK_RV(CK_CALL *CK_C_GetMechanismInfo)(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                                              CK_MECHANISM_INFO_PTR pInfo);
typedef CK_RV(CK_CALL *CK_C_InitToken)(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen,
                                       CK_UTF8CHAR_PTR pLabel);
typedef CK_RV(CK_CALL *CK_C_InitPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin,
                                     CK_ULONG ulPinLen);
typedef CK_RV(CK_CALL *CK_C_SetPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin,
                                    CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen);
/* Writes the new session's handle through phSession; pApplication is handed to Notify with each
   event, and both may be null. */
typedef CK_RV(CK_CALL *CK_C_OpenSession)(CK_SLOT_ID slotID, CK_FLAGS flags,
                                         CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                                         CK_SESSION_HANDLE_PTR phSession);
typedef CK_RV(CK_CALL *CK_C_CloseSession)(CK_SESSION_HANDLE hSession);
typedef CK_RV(CK_CALL *CK_C_CloseAllSessions)(CK_SLOT_ID slotID);
typedef CK_RV(CK_CALL *CK_C_GetSessionInfo)(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);
typedef CK_RV(CK_CALL *CK_C_GetOperationState)(CK_SESSION_HANDLE hSession,
                                               CK_BYTE_PTR pOperationState,
                                               CK_ULONG_PTR pulOperationStateLen);
typedef CK_RV(CK_CALL *CK_C_SetOperationState)(CK_SESSION_HANDLE hSession,
                                               CK_BYTE_PTR pOperationState,
                                               CK_ULONG ulOperationStateLen,
                                               CK_OBJECT_HANDLE hEncryptionKey,
                                               CK_OBJECT_HANDLE hAuthenticationKey);
/* The PIN is a counted byte string, not zero-terminated, so ulPinLen alone gives its length. */
typedef CK_RV(CK_CALL *CK_C_Login)(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType,
                                   CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
typedef CK_RV(CK_CALL *CK_C_Logout)(CK_SESSION_HANDLE hSession);
typedef CK_RV(CK_CALL *CK_C_CreateObject)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                          CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phObject);
typedef CK_RV(CK_CALL *CK_C_CopyObject)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                        CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                        CK_OBJECT_HANDLE_PTR phNewObject);
typedef CK_RV(CK_CALL *CK_C_DestroyObject)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);
typedef CK_RV(CK_CALL *CK_C_GetObjectSize)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                           CK_ULONG_PTR pulSize);
/* An entry it cannot fill gets CK_UNAVAILABLE_INFORMATION in ulValueLen while the other entries
   are still processed. */
typedef CK_RV(CK_CALL *CK_C_GetAttributeValue)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                               CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
typedef CK_RV(CK_CALL *CK_C_SetAttributeValue)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                               CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
/* Searching is three calls in order: Init with a template, FindObjects returning up to
   ulMaxObjectCount handles as often as needed, then Final before the session can start another
   search. */
typedef CK_RV(CK_CALL *CK_C_FindObjectsInit)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                             CK_ULONG ulCount);
typedef CK_RV(CK_CALL *CK_C_FindObjects)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                         CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount);
typedef CK_RV(CK_CALL *CK_C_FindObjectsFinal)(CK_SESSION_HANDLE hSession);
/* Each single-part operation is an Init naming mechanism and key, then one call producing the
   whole output; that call ends the operation unless it only reported a size, so the next one needs
   a new Init. */
typedef CK_RV(CK_CALL *CK_C_EncryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_OBJECT_HANDLE hKey);
typedef CK_RV(CK_CALL *CK_C_Encrypt)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData,
                                     CK_ULONG ulDataLen, CK_BYTE_PTR pEncryptedData,
                                     CK_ULONG_PTR pulEncryptedDataLen);
typedef CK_RV(CK_CALL *CK_C_EncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                           CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                           CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV(CK_CALL *CK_C_EncryptFinal)(CK_SESSION_HANDLE hSession,
                                          CK_BYTE_PTR pLastEncryptedPart,
                                          CK_ULONG_PTR pulLastEncryptedPartLen);
typedef CK_RV(CK_CALL *CK_C_DecryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_OBJECT_HANDLE hKey);
typedef CK_RV(CK_CALL *CK_C_Decrypt)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData,
                                     CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData,
                                     CK_ULONG_PTR pulDataLen);
typedef CK_RV(CK_CALL *CK_C_DecryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                           CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                           CK_ULONG_PTR pulPartLen);
typedef CK_RV(CK_CALL *CK_C_DecryptFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart,
                                          CK_ULONG_PTR pulLastPartLen);
typedef CK_RV(CK_CALL *CK_C_DigestInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism);
typedef CK_RV(CK_CALL *CK_C_Digest)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData,
                                    CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                                    CK_ULONG_PTR pulDigestLen);
typedef CK_RV(CK_CALL *CK_C_DigestUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                          CK_ULONG ulPartLen);
typedef CK_RV(CK_CALL *CK_C_DigestKey)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey);
typedef CK_RV(CK_CALL *CK_C_DigestFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest,
                                         CK_ULONG_PTR pulDigestLen);
typedef CK_RV(CK_CALL *CK_C_SignInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_OBJECT_HANDLE hKey);
typedef CK_RV(CK_CALL *CK_C_Sign)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                  CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
typedef CK_RV(CK_CALL *CK_C_SignUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                        CK_ULONG ulPartLen);
typedef CK_RV(CK_CALL *CK_C_SignFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                       CK_ULONG_PTR pulSignatureLen);
typedef CK_RV(CK_CALL *CK_C_SignRecoverInit)(CK_SESSION_HANDLE hSession,
                                             CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
typedef CK_RV(CK_CALL *CK_C_SignRecover)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData,
                                         CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                                         CK_ULONG_PTR pulSignatureLen);
/* The signature length is passed by value since nothing is written back; a wrong signature gives
   CKR_SIGNATURE_INVALID, a wrong length CKR_SIGNATURE_LEN_RANGE. */
typedef CK_RV(CK_CALL *CK_C_VerifyInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                        CK_OBJECT_HANDLE hKey);
typedef CK_RV(CK_CALL *CK_C_Verify)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData,
                                    CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                                    CK_ULONG ulSignatureLen);
typedef CK_RV(CK_CALL *CK_C_VerifyUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                          CK_ULONG ulPartLen);
typedef CK_RV(CK_CALL *CK_C_VerifyFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                         CK_ULONG ulSignatureLen);
typedef CK_RV(CK_CALL *CK_C_VerifyRecoverInit)(CK_SESSION_HANDLE hSession,
                                               CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
typedef CK_RV(CK_CALL *CK_C_VerifyRecover)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                           CK_ULONG ulSignatureLen, CK_BYTE_PTR pData,
                                           CK_ULONG_PTR pulDataLen);
typedef CK_RV(CK_CALL *CK_C_DigestEncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                                 CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                                 CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV(CK_CALL *CK_C_DecryptDigestUpdate)(CK_SESSION_HANDLE hSession,
                                                 CK_BYTE_PTR pEncryptedPart,
                                                 CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                                 CK_ULONG_PTR pulPartLen);
typedef CK_RV(CK_CALL *CK_C_SignEncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                               CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                               CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV(CK_CALL *CK_C_DecryptVerifyUpdate)(CK_SESSION_HANDLE hSession,
                                                 CK_BYTE_PTR pEncryptedPart,
                                                 CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                                 CK_ULONG_PTR pulPartLen);
typedef CK_RV(CK_CALL *CK_C_GenerateKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                         CK_OBJECT_HANDLE_PTR phKey);
/* Creates both keys from two templates in one call and writes their handles through the last two
   pointers. */
typedef CK_RV(CK_CALL *CK_C_GenerateKeyPair)(
    CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pPublicKeyTemplate,
    CK_ULONG ulPublicKeyAttributeCount, CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
    CK_ULONG ulPrivateKeyAttributeCount, CK_OBJECT_HANDLE_PTR phPublicKey,
    CK_OBJECT_HANDLE_PTR phPrivateKey);
typedef CK_RV(CK_CALL *CK_C_WrapKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                     CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey,
                                     CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen);
typedef CK_RV(CK_CALL *CK_C_UnwrapKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                       CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR pWrappedKey,
                                       CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,
                                       CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV(CK_CALL *CK_C_DeriveKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                       CK_OBJECT_HANDLE hBaseKey, CK_ATTRIBUTE_PTR pTemplate,
                                       CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV(CK_CALL *CK_C_SeedRandom)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed,
                                        CK_ULONG ulSeedLen);
typedef CK_RV(CK_CALL *CK_C_GenerateRandom)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR RandomData,
                                            CK_ULONG ulRandomLen);
typedef CK_RV(CK_CALL *CK_C_GetFunctionStatus)(CK_SESSION_HANDLE hSession);
typedef CK_RV(CK_CALL *CK_C_CancelFunction)(CK_SESSION_HANDLE hSession);
typedef CK_RV(CK_CALL *CK_C_WaitForSlotEvent)(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot,
                                              CK_VOID_PTR pReserved);

/* The function list: the version, then the 68 entry points in the order of
 * the standard. */
struct CK_FUNCTION_LIST {
  /* The module fills this structure and each member is found by offset, so inserting, dropping or
     reordering one makes every later call land on a different entry point. */
  CK_VERSION version;
  /* C_Initialize comes before any other member is used, except C_GetFunctionList, and C_Finalize
     ends that use. */
  CK_C_Initialize C_Initialize;
  CK_C_Finalize C_Finalize;
  CK_C_GetInfo C_GetInfo;
  CK_C_GetFunctionList C_GetFunctionList;
  CK_C_GetSlotList C_GetSlotList;
  CK_C_GetSlotInfo C_GetSlotInfo;
  CK_C_GetTokenInfo C_GetTokenInfo;
  CK_C_GetMechanismList C_GetMechanismList;
  CK_C_GetMechanismInfo C_GetMechanismInfo;
  CK_C_InitToken C_InitToken;
  CK_C_InitPIN C_InitPIN;
  CK_C_SetPIN C_SetPIN;
  CK_C_OpenSession C_OpenSession;
  CK_C_CloseSession C_CloseSession;
  CK_C_CloseAllSessions C_CloseAllSessions;
  CK_C_GetSessionInfo C_GetSessionInfo;
  CK_C_GetOperationState C_GetOperationState;
  CK_C_SetOperationState C_SetOperationState;
  CK_C_Login C_Login;
  CK_C_Logout C_Logout;
  CK_C_CreateObject C_CreateObject;
  CK_C_CopyObject C_CopyObject;
  CK_C_DestroyObject C_DestroyObject;
  CK_C_GetObjectSize C_GetObjectSize;
  CK_C_GetAttributeValue C_GetAttributeValue;
  CK_C_SetAttributeValue C_SetAttributeValue;
  CK_C_FindObjectsInit C_FindObjectsInit;
  CK_C_FindObjects C_FindObjects;
  CK_C_FindObjectsFinal C_FindObjectsFinal;
  CK_C_EncryptInit C_EncryptInit;
  CK_C_Encrypt C_Encrypt;
  CK_C_EncryptUpdate C_EncryptUpdate;
  CK_C_EncryptFinal C_EncryptFinal;
  CK_C_DecryptInit C_DecryptInit;
  CK_C_Decrypt C_Decrypt;
  CK_C_DecryptUpdate C_DecryptUpdate;
  CK_C_DecryptFinal C_DecryptFinal;
  CK_C_DigestInit C_DigestInit;
  CK_C_Digest C_Digest;
  CK_C_DigestUpdate C_DigestUpdate;
  CK_C_DigestKey C_DigestKey;
  CK_C_DigestFinal C_DigestFinal;
  CK_C_SignInit C_SignInit;
  CK_C_Sign C_Sign;
  CK_C_SignUpdate C_SignUpdate;
  CK_C_SignFinal C_SignFinal;
  CK_C_SignRecoverInit C_SignRecoverInit;
  CK_C_SignRecover C_SignRecover;
  CK_C_VerifyInit C_VerifyInit;
  CK_C_Verify C_Verify;
  CK_C_VerifyUpdate C_VerifyUpdate;
  CK_C_VerifyFinal C_VerifyFinal;
  CK_C_VerifyRecoverInit C_VerifyRecoverInit;
  CK_C_VerifyRecover C_VerifyRecover;
  CK_C_DigestEncryptUpdate C_DigestEncryptUpdate;
  CK_C_DecryptDigestUpdate C_DecryptDigestUpdate;
  CK_C_SignEncryptUpdate C_SignEncryptUpdate;
  CK_C_DecryptVerifyUpdate C_DecryptVerifyUpdate;
  CK_C_GenerateKey C_GenerateKey;
  CK_C_GenerateKeyPair C_GenerateKeyPair;
  CK_C_WrapKey C_WrapKey;
  CK_C_UnwrapKey C_UnwrapKey;
  CK_C_DeriveKey C_DeriveKey;
  CK_C_SeedRandom C_SeedRandom;
  CK_C_GenerateRandom C_GenerateRandom;
  CK_C_GetFunctionStatus C_GetFunctionStatus;
  CK_C_CancelFunction C_CancelFunction;
  /* The list carries no count or terminator; its size is fixed by this declaration alone. */
  CK_C_WaitForSlotEvent C_WaitForSlotEvent;
};

#ifdef __cplusplus
}
#endif

#if defined(_WIN32)
#pragma pack(pop)
#endif

#endif /* VEXA_BINDING_PKCS11_H */
