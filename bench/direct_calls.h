// The PKCS#11 call sequences of the benchmarked token operations, issued
// straight through the module's function list, as an application that used
// the module itself would issue them: the same session procedure, the same
// templates, the same order of calls as the library's export. Each returns
// true when every call whose result the export looks at succeeded. The
// journal check of token_bench.cpp holds both sides to the same calls.
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"

namespace vexa::bench {

struct Token {
  CK_FUNCTION_LIST &functions;
  CK_SLOT_ID slot;
};

// VEXA_Sign: data of 128 bytes without PKCS#1 padding is signed raw
// (CKM_RSA_X_509), any other length with CKM_RSA_PKCS.
bool DirectSign(const Token &token, const uint8_t *data, CK_ULONG length, uint8_t *signature,
                CK_ULONG *signatureLength);

// VEXA_GetPublicKey: modulus and public exponent of the private key.
bool DirectGetPublicKey(const Token &token, uint8_t *modulus, CK_ULONG *modulusLength,
                        uint8_t *exponent, CK_ULONG *exponentLength);

// VEXA_ReadData: the value of the data object under the label, whose length
// is asked first.
bool DirectReadData(const Token &token, const char *label, uint8_t *value, CK_ULONG room,
                    CK_ULONG *length);

// VEXA_WriteData: the object under the label replaced by a new one; the
// earlier value is read first and put back when the new one cannot be made.
bool DirectWriteData(const Token &token, const char *label, const uint8_t *data, CK_ULONG length);

// VEXA_GenerateRandomBytes.
bool DirectGenerateRandom(const Token &token, uint8_t *output, CK_ULONG length);

// VEXA_Encrypt: a temporary key object of the vendor cipher holding the
// 16-byte session key, one single-part encryption, the key destroyed.
bool DirectEncrypt(const Token &token, const uint8_t *sessionKey, const uint8_t *input,
                   CK_ULONG length, uint8_t *output, CK_ULONG *outputLength);

}  // namespace vexa::bench
