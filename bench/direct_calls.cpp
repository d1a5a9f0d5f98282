/*
 * Issues, for each benchmarked token operation, the PKCS#11 calls straight on a module's function
 * list. Each function opens a read-write serial session on the token's slot and runs its steps
 * chained through a success flag, so a failed step skips the rest; it closes the session whatever
 * happened. Signing and key reading log in with the user PIN and log out before closing, while
 * data reads, writes, random bytes and encryption run without a login. Two search helpers wrap the
 * find-init, find and find-final triple that signing, key reading and data access share.
 */
#include "direct_calls.h"

#include <cstring>

#include "soft_token.h"
#include "vexa_tk.h"

namespace vexa::bench {

namespace {

constexpr CK_FLAGS kSessionFlags = CKF_SERIAL_SESSION | CKF_RW_SESSION;
// The same vendor-defined value serves as the mechanism for key generation and encryption and,
// through kVendorKeyType, as the key type of the temporary key.
constexpr CK_MECHANISM_TYPE kVendorCipher = CKM_VENDOR_DEFINED + 0x21;
constexpr CK_ULONG kBlockLength = kTokenKeyBits / 8;
constexpr CK_ULONG kPublicKeySearchCapacity = 10;
constexpr CK_ULONG kPublicValueRoom = kTokenKeyBits / 8;
constexpr CK_ULONG kSessionKeyLength = 16;

// These are non-const because CK_ATTRIBUTE's pValue is a non-const pointer and the templates point
// at them.
CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;
CK_OBJECT_CLASS kPrivateKeyClass = CKO_PRIVATE_KEY;
CK_OBJECT_CLASS kDataClass = CKO_DATA;
CK_OBJECT_CLASS kSecretKeyClass = CKO_SECRET_KEY;
CK_KEY_TYPE kVendorKeyType = kVendorCipher;
CK_ULONG kSessionKeyValueLength = kSessionKeyLength;

// The length is the string's length without its terminator.
CK_ATTRIBUTE Text(CK_ATTRIBUTE_TYPE type, const char *text) {
  return {type, const_cast<char *>(text), static_cast<CK_ULONG>(std::strlen(text))};
}

CK_UTF8CHAR *Pin() { return reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(kUserPin)); }

// A block of the token's modulus length is signed raw unless it carries
// PKCS#1 padding; the benchmark's blocks carry none (byte 1 is neither 1
// nor 2).
CK_MECHANISM_TYPE SignMechanism(const uint8_t *data, CK_ULONG length) {
  // Byte 1 is read only once the length check has passed. A kBlockLength block whose byte 1 is
  // 0x00 gets CKM_RSA_X_509. The same block with byte 1 equal to 0x01 or 0x02, or data of any
  // other length, gets CKM_RSA_PKCS.
  const bool padded = length == kBlockLength && (data[1] == 0x01 || data[1] == 0x02);
  return length == kBlockLength && !padded ? CKM_RSA_X_509 : CKM_RSA_PKCS;
}

// C_FindObjectsInit by class and key identifier, C_FindObjects for at most
// `capacity` handles, C_FindObjectsFinal; true when a key was found.
bool FindKey(CK_FUNCTION_LIST &f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE *handles,
             CK_ULONG capacity) {
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, &kPrivateKeyClass, sizeof kPrivateKeyClass},
      Text(CKA_ID, kKeyId),
  };
  // When the search cannot start, no find call follows. Once it has started, C_FindObjectsFinal
  // runs even if C_FindObjects failed, so no search is left open on the session.
  if (f.C_FindObjectsInit(session, search, 2) != CKR_OK) return false;
  CK_ULONG found = 0;
  const CK_RV rv = f.C_FindObjects(session, handles, capacity, &found);
  f.C_FindObjectsFinal(session);
  return rv == CKR_OK && found > 0;
}

// The same by class and label for one data object; the three calls run
// whatever their results.
bool FindData(CK_FUNCTION_LIST &f, CK_SESSION_HANDLE session, const char *label,
              CK_OBJECT_HANDLE *handle) {
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, &kDataClass, sizeof kDataClass},
      Text(CKA_LABEL, label),
  };
  const CK_RV init = f.C_FindObjectsInit(session, search, 2);
  CK_ULONG found = 0;
  const CK_RV rv = f.C_FindObjects(session, handle, 1, &found);
  f.C_FindObjectsFinal(session);
  return init == CKR_OK && rv == CKR_OK && found > 0;
}

}  // namespace

bool DirectSign(const Token &token, const uint8_t *data, CK_ULONG length, uint8_t *signature,
                CK_ULONG *signatureLength) {
  CK_FUNCTION_LIST &f = token.functions;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) {
    return false;
  }
  // The PIN's length is passed as 4. Each later step runs only while ok is still true, and the
  // logout and close below run in every case.
  bool ok = f.C_Login(session, CKU_USER, Pin(), 4) == CKR_OK;
  CK_OBJECT_HANDLE key = 0;
  ok = ok && FindKey(f, session, &key, 1);
  // signatureLength is in and out, as PKCS#11 defines it: the buffer's room goes in and the
  // signature's length comes out.
  CK_MECHANISM mechanism = {SignMechanism(data, length), nullptr, 0};
  ok = ok && f.C_SignInit(session, &mechanism, key) == CKR_OK;
  ok = ok &&
       f.C_Sign(session, const_cast<uint8_t *>(data), length, signature, signatureLength) == CKR_OK;
  f.C_Logout(session);
  f.C_CloseSession(session);
  return ok;
}

bool DirectGetPublicKey(const Token &token, uint8_t *modulus, CK_ULONG *modulusLength,
                        uint8_t *exponent, CK_ULONG *exponentLength) {
  CK_FUNCTION_LIST &f = token.functions;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) {
    return false;
  }
  // The login's result is not looked at; success rests on the search and the attribute read alone.
  f.C_Login(session, CKU_USER, Pin(), 4);
  // Up to kPublicKeySearchCapacity handles are taken, and only the first is read. It is read only
  // when the search found one.
  CK_OBJECT_HANDLE keys[kPublicKeySearchCapacity];
  bool ok = FindKey(f, session, keys, kPublicKeySearchCapacity);
  // Each value gets kPublicValueRoom bytes of room, the modulus length of the token's key.
  CK_ATTRIBUTE read[] = {
      {CKA_MODULUS, modulus, kPublicValueRoom},
      {CKA_PUBLIC_EXPONENT, exponent, kPublicValueRoom},
  };
  ok = ok && f.C_GetAttributeValue(session, keys[0], read, 2) == CKR_OK;
  *modulusLength = read[0].ulValueLen;
  *exponentLength = read[1].ulValueLen;
  f.C_Logout(session);
  f.C_CloseSession(session);
  return ok;
}

bool DirectReadData(const Token &token, const char *label, uint8_t *value, CK_ULONG room,
                    CK_ULONG *length) {
  CK_FUNCTION_LIST &f = token.functions;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) {
    return false;
  }
  CK_OBJECT_HANDLE object = 0;
  bool ok = FindData(f, session, label, &object);
  // The value is read in two steps: first with no buffer, to learn its length, then into value
  // only when that length fits room. A 40-byte value with room 64 is read; with room 32 the
  // function returns false before the second read.
  CK_ATTRIBUTE query = {CKA_VALUE, nullptr, 0};
  ok =
      ok && f.C_GetAttributeValue(session, object, &query, 1) == CKR_OK && query.ulValueLen <= room;
  CK_ATTRIBUTE read = {CKA_VALUE, value, query.ulValueLen};
  ok = ok && f.C_GetAttributeValue(session, object, &read, 1) == CKR_OK;
  *length = read.ulValueLen;
  f.C_CloseSession(session);
  return ok;
}

bool DirectWriteData(const Token &token, const char *label, const uint8_t *data, CK_ULONG length) {
  CK_FUNCTION_LIST &f = token.functions;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) {
    return false;
  }
  // The earlier object's value is read before it is destroyed, and put back
  // when the new object cannot be made.
  CK_OBJECT_HANDLE earlier = 0;
  // kept holds at most VEXA_READ_DATA_MAX bytes. A longer earlier value is not kept, the object is
  // still destroyed, and so nothing can be put back.
  uint8_t kept[VEXA_READ_DATA_MAX];
  CK_ATTRIBUTE keptValue = {CKA_VALUE, nullptr, 0};
  bool haveKept = false;
  bool destroyed = false;
  if (FindData(f, session, label, &earlier)) {
    // This is the same two-step length-then-value read as in DirectReadData, with kept as the
    // buffer.
    if (f.C_GetAttributeValue(session, earlier, &keptValue, 1) == CKR_OK &&
        keptValue.ulValueLen <= sizeof kept) {
      keptValue.pValue = kept;
      haveKept = f.C_GetAttributeValue(session, earlier, &keptValue, 1) == CKR_OK;
    }
    destroyed = f.C_DestroyObject(session, earlier) == CKR_OK;
  }
  // CKA_TOKEN true makes the object persistent, and CKA_PRIVATE false lets it be found without a
  // login. The value sits in slot 5, which the restore below swaps for the kept value.
  CK_ATTRIBUTE object[] = {
      {CKA_CLASS, &kDataClass, sizeof kDataClass},
      {CKA_TOKEN, &kTrue, sizeof kTrue},
      {CKA_PRIVATE, &kFalse, sizeof kFalse},
      {CKA_MODIFIABLE, &kTrue, sizeof kTrue},
      Text(CKA_LABEL, label),
      {CKA_VALUE, const_cast<uint8_t *>(data), length},
  };
  CK_OBJECT_HANDLE created = 0;
  const CK_RV rv = f.C_CreateObject(session, object, 6, &created);
  // A restore needs both the earlier object destroyed and its value read. The restore's own result
  // is ignored, so the return value reports the first C_CreateObject alone.
  if (rv != CKR_OK && destroyed && haveKept) {
    object[5] = keptValue;
    f.C_CreateObject(session, object, 6, &created);
  }
  f.C_CloseSession(session);
  return rv == CKR_OK;
}

bool DirectGenerateRandom(const Token &token, uint8_t *output, CK_ULONG length) {
  CK_FUNCTION_LIST &f = token.functions;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) {
    return false;
  }
  const CK_RV rv = f.C_GenerateRandom(session, output, length);
  f.C_CloseSession(session);
  return rv == CKR_OK;
}

bool DirectEncrypt(const Token &token, const uint8_t *sessionKey, const uint8_t *input,
                   CK_ULONG length, uint8_t *output, CK_ULONG *outputLength) {
  CK_FUNCTION_LIST &f = token.functions;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) {
    return false;
  }
  CK_MECHANISM mechanism = {kVendorCipher, nullptr, 0};
  // The template makes a session object (CKA_TOKEN false) carrying the caller's 16 bytes as
  // CKA_VALUE. C_GenerateKey is given this template, and all 8 attributes are passed.
  CK_ATTRIBUTE key[] = {
      {CKA_CLASS, &kSecretKeyClass, sizeof kSecretKeyClass},
      {CKA_KEY_TYPE, &kVendorKeyType, sizeof kVendorKeyType},
      {CKA_TOKEN, &kFalse, sizeof kFalse},
      {CKA_PRIVATE, &kTrue, sizeof kTrue},
      {CKA_ENCRYPT, &kTrue, sizeof kTrue},
      {CKA_DECRYPT, &kTrue, sizeof kTrue},
      {CKA_VALUE, const_cast<uint8_t *>(sessionKey), kSessionKeyLength},
      {CKA_VALUE_LEN, &kSessionKeyValueLength, sizeof kSessionKeyValueLength},
  };
  CK_OBJECT_HANDLE handle = 0;
  bool ok = f.C_GenerateKey(session, &mechanism, key, 8, &handle) == CKR_OK;
  if (ok) {
    ok = f.C_EncryptInit(session, &mechanism, handle) == CKR_OK &&
         f.C_Encrypt(session, const_cast<uint8_t *>(input), length, output, outputLength) == CKR_OK;
    // The key is destroyed only when it was created, and then whether or not the encryption
    // succeeded. The destroy's result does not change ok.
    f.C_DestroyObject(session, handle);
  }
  f.C_CloseSession(session);
  return ok;
}

}  // namespace vexa::bench
