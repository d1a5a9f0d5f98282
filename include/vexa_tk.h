/* vexa_tk: a fixed cryptographic token interface over a PKCS#11 module.
 *
 * Every export returns a signed 32-bit result: 0 for success, otherwise the
 * code of the step that failed (table below). Arguments keep the positions
 * of the original 32-bit interface: position 1 of most exports is the place
 * of the provider handle and is never read; positions marked "ignored" are
 * never read either but keep their places so later arguments line up.
 *
 * All buffers belong to the caller; no export allocates memory that the
 * caller must free. Callers serialise their calls into the library; only
 * VEXA_Verify with a caller's record is reentrant.
 *
 * Room the caller must provide. Several exports cannot be told the size of
 * an output buffer and write a fixed amount, or up to a fixed amount,
 * whatever the caller's length word says:
 *   VEXA_ReadData          up to VEXA_READ_DATA_MAX (10240) bytes; exactly
 *                          VEXA_CSP_CONTAINER_RECORD_SIZE (956) under the
 *                          label "file_CSP". The length word is output only.
 *   VEXA_GetPublicKeyCert  up to VEXA_CERTIFICATE_BUFFER_SIZE (2000) bytes.
 *                          The length word is output only.
 *   VEXA_Verify            VEXA_VERIFY_OUTPUT_SIZE (128) bytes; the length
 *                          word is set to 128, never read.
 *   VEXA_GetPublicKey      a VEXA_PUBLIC_KEY_RECORD_SIZE (516) byte record
 *                          that the caller has zeroed: only the fields' low
 *                          bytes are written, so bytes left from before stay
 *                          (and make a later VEXA_Verify with that record
 *                          answer 1030).
 *   VEXA_GetICSN           VEXA_ICSN_SIZE (16) bytes.
 *   VEXA_GenerateRandomBytes, VEXA_GenerateSessionKey  the count asked for.
 * The exports whose output length is "room on entry, bytes written on
 * return" (VEXA_Sign, VEXA_PublicEncrypt, VEXA_PrivateDecrypt, VEXA_Encrypt,
 * VEXA_Decrypt) hand the room to the module, which never writes past it.
 *
 * Null pointers. No export checks a pointer argument for null, except:
 *   - the public key record of VEXA_PublicEncrypt and VEXA_Verify: null
 *     takes the token's key of that identifier;
 *   - the output length of VEXA_Sign, VEXA_PublicEncrypt, VEXA_PrivateDecrypt,
 *     VEXA_Encrypt and VEXA_Decrypt: null reaches the module as null, which
 *     refuses it, and the export returns the code of that call's step;
 *   - data of length 0 (VEXA_WriteData, VEXA_SetPublicKeyCert, the PINs):
 *     a null pointer is handed to the module with the length 0.
 * Every other pointer must be valid, and text arguments (key identifiers,
 * labels) zero-terminated.
 *
 * Replacing a data object. VEXA_WriteData (and VEXA_SetPublicKeyCert) reads
 * the value of the earlier object under the label before it destroys it;
 * when the new object cannot be created, the earlier one is created again
 * and the result is still -47. An earlier value longer than
 * VEXA_READ_DATA_MAX bytes, or one that cannot be read, is not kept: a
 * failed creation then leaves the label without an object.
 *
 * Records (little-endian numbers, big-endian right-aligned byte strings):
 *   PublicKeyRecord   516 bytes: bits (u32) @0, modulus[256] @4,
 *                     exponent[256] @260
 *   PrivateKeyRecord 1412 bytes: a PublicKeyRecord, then privateExponent[256]
 *                     @516, prime1[128] @772, prime2[128] @900,
 *                     primeExponent1[128] @1028, primeExponent2[128] @1156,
 *                     coefficient[128] @1284
 *   SessionKey          16 bytes of key value
 *   IcsnValue           16 bytes: the token's blank-padded serial number
 *   CspContainerRecord 956 bytes, stored under the label "file_CSP"
 *
 * Result codes
 *   code   export                          failed step
 *      0   all                             success
 *     -1   VEXA_Initialize                 loading the PKCS#11 module (or it
 *                                          offers no function list)
 *     -2   VEXA_Initialize                 C_Initialize (not 0, not 0x191)
 *     -3   VEXA_Initialize                 first C_GetSlotList, or no token
 *     -4   VEXA_Initialize                 second C_GetSlotList, or no token
 *     -5   VEXA_GetPublicKey               C_OpenSession
 *     -6   VEXA_GetPublicKey               C_FindObjectsInit
 *     -6   VEXA_Verify                     encoding the public key
 *     -6   VEXA_GenerateRandomBytes/SessionKey  C_GenerateRandom
 *     -6   VEXA_Format                     loading the personalisation library
 *                                          or finding its entry points
 *     -7   VEXA_GetPublicKey               the key search
 *     -7   VEXA_Format                     the first VEXA_Initialize
 *     -8   VEXA_GetPublicKey               C_GetAttributeValue
 *     -8   VEXA_Format                     Init_DoPrvInit
 *     -9   VEXA_GetPublicKeyCert           C_OpenSession
 *     -9   VEXA_Format                     Init_DoPKInit
 *    -10   VEXA_GetPublicKeyCert           C_FindObjectsInit
 *    -10   VEXA_Format                     the second VEXA_Initialize
 *    -11   VEXA_GetPublicKeyCert           C_FindObjects, or no object
 *    -11   VEXA_Format                     writing the container record
 *    -12   VEXA_GetPublicKeyCert           C_GetAttributeValue (also > 2000 bytes)
 *    -13   VEXA_Sign                       C_OpenSession
 *    -14   VEXA_Sign                       C_FindObjectsInit
 *    -15   VEXA_Sign                       C_FindObjects, or no private key
 *    -16   VEXA_Sign                       C_SignInit
 *    -17   VEXA_Sign                       C_Sign (also data over 256 bytes)
 *    -18   VEXA_VerifyPin                  C_OpenSession
 *    -19   VEXA_VerifyPin                  C_Login (also a PIN over 15 bytes)
 *    -22   VEXA_PublicEncrypt              VEXA_GetPublicKey (no record given)
 *    -23   VEXA_PublicEncrypt              a full-length input is no PKCS#1 block
 *    -24   VEXA_PublicEncrypt              C_OpenSession
 *    -25   VEXA_PublicEncrypt              C_CreateObject of the caller's key
 *                                          (also a record whose bits are not
 *                                          a multiple of 8 within 8 to 2048,
 *                                          or whose modulus or exponent holds
 *                                          more than the bytes sent), or
 *                                          C_FindObjectsInit
 *    -26   VEXA_PublicEncrypt              the key search
 *    -27   VEXA_PublicEncrypt              C_EncryptInit
 *    -28   VEXA_PublicEncrypt              C_Encrypt (also data over 256 bytes)
 *    -29   VEXA_PrivateDecrypt             VEXA_GetPublicKey
 *    -30   VEXA_PrivateDecrypt             C_OpenSession
 *    -31   VEXA_PrivateDecrypt             C_FindObjectsInit
 *    -32   VEXA_PrivateDecrypt             the key search
 *    -33   VEXA_PrivateDecrypt             C_DecryptInit
 *    -34   VEXA_PrivateDecrypt             C_Decrypt
 *    -35   VEXA_Verify                     VEXA_GetPublicKey (no record given)
 *    -43   VEXA_GenerateRandomBytes/SessionKey  C_OpenSession
 *    -44   VEXA_DeleteKey                  C_OpenSession
 *    -45   VEXA_DeleteKey                  C_FindObjectsInit
 *    -46   VEXA_WriteData/SetPublicKeyCert C_OpenSession
 *    -47   VEXA_WriteData/SetPublicKeyCert C_CreateObject
 *    -48   VEXA_ReadData                   C_OpenSession
 *    -49   VEXA_ReadData                   C_FindObjectsInit
 *    -50   VEXA_ReadData                   C_FindObjects, or no object
 *    -51   VEXA_ReadData                   C_GetAttributeValue, length query
 *    -52   VEXA_ChangePin                  C_OpenSession
 *    -53   VEXA_ChangePin                  C_Login or C_SetPIN (also a new PIN
 *                                          over 15 bytes)
 *    -54   VEXA_UnblockPin                 C_OpenSession
 *     54   VEXA_UnblockPin                 C_Login as security officer
 *    -55   VEXA_UnblockPin                 C_InitPIN (also a new PIN over 15
 *                                          bytes)
 *    -56   VEXA_GetICSN                    C_GetTokenInfo
 *    -57   VEXA_Encrypt                    C_OpenSession
 *    -58   VEXA_GenerateKeyPair            C_OpenSession
 *    -58   VEXA_SetKeyPair                 C_OpenSession, or C_Login not CKR_OK
 *    -59   VEXA_GenerateKeyPair            C_GenerateKeyPair
 *    -59   VEXA_SetKeyPair                 C_CreateObject (also a record whose
 *                                          values exceed the sent ranges)
 *    -60   VEXA_ReadData                   C_GetAttributeValue, value read
 *                                          (also a value over 10240 bytes)
 *    -60   VEXA_Encrypt                    C_GenerateKey
 *    -61   VEXA_Encrypt                    C_EncryptInit
 *    -62   VEXA_Encrypt                    C_Encrypt
 *    -63   VEXA_Decrypt                    C_OpenSession
 *    -64   VEXA_Decrypt                    C_GenerateKey
 *    -65   VEXA_Decrypt                    C_DecryptInit
 *    -66   VEXA_Decrypt                    C_Decrypt
 *      1   VEXA_Verify                     decoding the encoded public key
 *   1025   VEXA_Verify                     signature not below the modulus
 *   1030   VEXA_Verify                     signature length differs from the
 *                                          modulus length in bytes
 *   >0     VEXA_Sign                       the module's refusal of the login
 *                                          with the cached PIN, unchanged
 *
 * Before VEXA_Initialize has bound a module (or after VEXA_Finalize), a
 * token operation returns its C_OpenSession code (VEXA_GetICSN: -56) and
 * VEXA_Finalize returns 0. */
#ifndef VEXA_TK_H
#define VEXA_TK_H

#include <stdint.h>

#if defined(_WIN32)
#define VEXA_CALL __cdecl
#else
#define VEXA_CALL
#endif

#if defined(_WIN32)
#define VEXA_API
#elif defined(__GNUC__)
#define VEXA_API __attribute__((visibility("default")))
#else
#define VEXA_API
#endif

#define VEXA_PUBLIC_KEY_RECORD_SIZE 516
#define VEXA_PRIVATE_KEY_RECORD_SIZE 1412
#define VEXA_SESSION_KEY_SIZE 16
#define VEXA_ICSN_SIZE 16
#define VEXA_CSP_CONTAINER_RECORD_SIZE 956
#define VEXA_CERTIFICATE_BUFFER_SIZE 2000
#define VEXA_READ_DATA_MAX 10240
#define VEXA_VERIFY_OUTPUT_SIZE 128

#ifdef __cplusplus
extern "C" {
#endif

/* Position 1 of most exports: the provider handle place, never read. */
typedef void *VEXA_HANDLE;

/* 3010 */ VEXA_API int32_t VEXA_CALL VEXA_Initialize(VEXA_HANDLE *providerHandle);
/* 3011 */ VEXA_API int32_t VEXA_CALL VEXA_Finalize(void);
/* 3012 */ VEXA_API int32_t VEXA_CALL VEXA_GenerateKeyPair(VEXA_HANDLE ignored1, const char *keyId,
                                                           uint32_t ignored3, uint32_t ignored4,
                                                           uint32_t modulusBits);
/* 3013 */ VEXA_API int32_t VEXA_CALL VEXA_SetKeyPair(VEXA_HANDLE ignored1, const char *keyId,
                                                      uint32_t ignored3, uint8_t *privateKeyRecord);
/* 3014 */ VEXA_API int32_t VEXA_CALL VEXA_GetPublicKey(VEXA_HANDLE ignored1, const char *keyId,
                                                        uint32_t ignored3,
                                                        uint8_t *publicKeyRecord);
/* 3015 */ VEXA_API int32_t VEXA_CALL VEXA_PublicEncrypt(VEXA_HANDLE ignored1, const char *keyId,
                                                         uint32_t passedOn3,
                                                         const uint8_t *publicKeyRecord,
                                                         const uint8_t *data, uint32_t dataLength,
                                                         uint8_t *output, uint32_t *outputLength);
/* 3016 */ VEXA_API int32_t VEXA_CALL VEXA_PrivateDecrypt(VEXA_HANDLE ignored1, const char *keyId,
                                                          uint32_t passedOn3, const uint8_t *input,
                                                          uint32_t inputLength, uint8_t *output,
                                                          uint32_t *outputLength);
/* 3017 */ VEXA_API int32_t VEXA_CALL VEXA_Sign(VEXA_HANDLE ignored1, const char *keyId,
                                                uint32_t ignored3, const uint8_t *data,
                                                uint32_t dataLength, uint8_t *signature,
                                                uint32_t *signatureLength);
/* 3018 */ VEXA_API int32_t VEXA_CALL VEXA_Verify(
    VEXA_HANDLE ignored1, const char *keyId, uint32_t passedOn3, const uint8_t *publicKeyRecord,
    const uint8_t *signature, uint32_t signatureLength, uint8_t *output, uint32_t *outputLength);
/* 3019 */ VEXA_API int32_t VEXA_CALL VEXA_Encrypt(VEXA_HANDLE ignored1, uint32_t ignored2,
                                                   uint32_t ignored3, const uint8_t *sessionKey,
                                                   uint32_t ignored5, const uint8_t *input,
                                                   uint32_t inputLength, uint8_t *output,
                                                   uint32_t *outputLength);
/* 3020 */ VEXA_API int32_t VEXA_CALL VEXA_Decrypt(VEXA_HANDLE ignored1, uint32_t ignored2,
                                                   uint32_t ignored3, const uint8_t *sessionKey,
                                                   uint32_t ignored5, const uint8_t *input,
                                                   uint32_t inputLength, uint8_t *output,
                                                   uint32_t *outputLength);
/* 3021 */ VEXA_API int32_t VEXA_CALL VEXA_VerifyPin(VEXA_HANDLE ignored1, uint32_t ignored2,
                                                     const uint8_t *pin, uint32_t pinLength);
/* 3022 */ VEXA_API int32_t VEXA_CALL VEXA_ChangePin(VEXA_HANDLE ignored1, uint32_t ignored2,
                                                     const uint8_t *currentPin,
                                                     uint32_t currentPinLength,
                                                     const uint8_t *newPin, uint32_t newPinLength);
/* 3023 */ VEXA_API int32_t VEXA_CALL VEXA_UnblockPin(VEXA_HANDLE ignored1,
                                                      const uint8_t *officerPin,
                                                      uint32_t officerPinLength,
                                                      const uint8_t *newUserPin,
                                                      uint32_t newUserPinLength);
/* 3024 */ VEXA_API int32_t VEXA_CALL VEXA_GenerateRandomBytes(VEXA_HANDLE ignored1,
                                                               uint8_t *output, uint32_t length);
/* 3025 */ VEXA_API int32_t VEXA_CALL VEXA_GenerateSessionKey(VEXA_HANDLE ignored1, uint8_t *output,
                                                              uint32_t length);
/* 3026 */ VEXA_API int32_t VEXA_CALL VEXA_GetKeyStatus(void);
/* 3027 */ VEXA_API int32_t VEXA_CALL VEXA_DeleteKey(VEXA_HANDLE ignored1, const char *keyId);
/* 3028 */ VEXA_API int32_t VEXA_CALL VEXA_WriteData(VEXA_HANDLE ignored1, const char *label,
                                                     const uint8_t *data, uint32_t dataLength);
/* 3029 */ VEXA_API int32_t VEXA_CALL VEXA_ReadData(VEXA_HANDLE ignored1, const char *label,
                                                    uint8_t *output, uint32_t *outputLength);
/* 3030 */ VEXA_API int32_t VEXA_CALL VEXA_C_Digest(void);
/* 3031 */ VEXA_API int32_t VEXA_CALL VEXA_SetPublicKeyCert(VEXA_HANDLE ignored1, const char *label,
                                                            const uint8_t *certificate,
                                                            uint32_t certificateLength);
/* 3032 */ VEXA_API int32_t VEXA_CALL VEXA_GetPublicKeyCert(VEXA_HANDLE ignored1, const char *label,
                                                            uint8_t *output,
                                                            uint32_t *outputLength);
/* 3034 */ VEXA_API int32_t VEXA_CALL VEXA_GetICSN(VEXA_HANDLE ignored1, uint8_t *icsn);
/* 3035 */ VEXA_API int32_t VEXA_CALL VEXA_Format(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_TK_H */
