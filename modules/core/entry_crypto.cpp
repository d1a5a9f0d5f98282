/*
 * Exposes the encrypt, decrypt, sign, key-generation and random entry points, each as one Call
 * that has a lambda to journal the arguments, one that forwards to the Module, and one that
 * journals outputs. The Init and single-part calls share two helpers that differ only in
 * OperationKind and the buffer labels shown in the journal. The cryptographic operations read the
 * token, key generation may change it, and the random calls need only initialisation.
 */
#include "core/call.h"
#include "core/entry_points.h"

namespace vexa::modules::entry {
namespace {

// One single-part operation: `input` and `output` name the buffers as the
// journal shows them.
CK_RV SinglePart(const char *function, OperationKind kind, const char *input, const char *output,
                 CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR result,
                 CK_ULONG_PTR resultLength) {
  // kReadsToken brackets the operation with read access to the token's content.
  return Call(
      function, Access::kReadsToken,
      [&](CallLine &line) {
        // Room journals the output buffer and its length pointer before the body writes either.
        line.Number("session", session)
            .Bytes(input, data, length)
            .Room(output, result, resultLength);
      },
      [&](Module &module) {
        return module.Operation(kind, session, data, length, result, resultLength);
      },
      [&](CallLine &line, CK_RV rv) {
        // The length is written back both on success and when a short buffer or a size query gives
        // CKR_BUFFER_TOO_SMALL; the null check keeps a null length pointer from being read.
        if ((rv == CKR_OK || rv == CKR_BUFFER_TOO_SMALL) && resultLength != nullptr) {
          line.OutputNumber("length", *resultLength);
        }
      });
}

CK_RV OperationInit(const char *function, OperationKind kind, CK_SESSION_HANDLE session,
                    CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return Call(
      function, Access::kReadsToken,
      [&](CallLine &line) {
        // Mechanism journals the mechanism argument.
        line.Number("session", session).Mechanism(mechanism).Number("key", key);
      },
      [&](Module &module) { return module.OperationInit(kind, session, mechanism, key); },
      NoOutputs);
}

}  // namespace

CK_RV CK_CALL EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_OBJECT_HANDLE key) {
  return OperationInit("C_EncryptInit", OperationKind::kEncrypt, session, mechanism, key);
}

CK_RV CK_CALL Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                      CK_BYTE_PTR encrypted, CK_ULONG_PTR encryptedLength) {
  // The input is journaled as "data" and the output as "encrypted"; Decrypt swaps these labels.
  return SinglePart("C_Encrypt", OperationKind::kEncrypt, "data", "encrypted", session, data,
                    length, encrypted, encryptedLength);
}

CK_RV CK_CALL DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_OBJECT_HANDLE key) {
  return OperationInit("C_DecryptInit", OperationKind::kDecrypt, session, mechanism, key);
}

CK_RV CK_CALL Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted, CK_ULONG length,
                      CK_BYTE_PTR data, CK_ULONG_PTR dataLength) {
  return SinglePart("C_Decrypt", OperationKind::kDecrypt, "encrypted", "data", session, encrypted,
                    length, data, dataLength);
}

CK_RV CK_CALL SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                       CK_OBJECT_HANDLE key) {
  return OperationInit("C_SignInit", OperationKind::kSign, session, mechanism, key);
}

CK_RV CK_CALL Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                   CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
  return SinglePart("C_Sign", OperationKind::kSign, "data", "signature", session, data, length,
                    signature, signatureLength);
}

CK_RV CK_CALL GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
  // kChangesToken, since generation may add an object to the token's content.
  return Call(
      "C_GenerateKey", Access::kChangesToken,
      [&](CallLine &line) {
        line.Number("session", session)
            .Mechanism(mechanism)
            .Template("template", attributes, count);
      },
      [&](Module &module) {
        return module.GenerateKey(session, mechanism, attributes, count, key);
      },
      [&](CallLine &line, CK_RV rv) {
        // The handle is read only when the call succeeded.
        if (rv == CKR_OK) line.OutputNumber("key", *key);
      });
}

CK_RV CK_CALL GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_ATTRIBUTE_PTR publicAttributes, CK_ULONG publicCount,
                              CK_ATTRIBUTE_PTR privateAttributes, CK_ULONG privateCount,
                              CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
  return Call(
      "C_GenerateKeyPair", Access::kChangesToken,
      [&](CallLine &line) {
        line.Number("session", session)
            .Mechanism(mechanism)
            .Template("public", publicAttributes, publicCount)
            .Template("private", privateAttributes, privateCount);
      },
      [&](Module &module) {
        return module.GenerateKeyPair(session, mechanism, publicAttributes, publicCount,
                                      privateAttributes, privateCount, publicKey, privateKey);
      },
      [&](CallLine &line, CK_RV rv) {
        // Both handles are journaled, and only on success.
        if (rv == CKR_OK)
          line.OutputNumber("public", *publicKey).OutputNumber("private", *privateKey);
      });
}

CK_RV CK_CALL SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length) {
  // kInitialized: random calls touch no token content, so Perform skips the token bracket.
  return Call(
      "C_SeedRandom", Access::kInitialized,
      [&](CallLine &line) { line.Number("session", session).Bytes("seed", seed, length); },
      [&](Module &module) { return module.SeedRandom(session, seed, length); }, NoOutputs);
}

CK_RV CK_CALL GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR random, CK_ULONG length) {
  return Call(
      "C_GenerateRandom", Access::kInitialized,
      [&](CallLine &line) {
        // Only the buffer's address and the requested length are journaled, not its contents.
        line.Number("session", session).Pointer("random", random).Number("length", length);
      },
      [&](Module &module) { return module.GenerateRandom(session, random, length); }, NoOutputs);
}

}  // namespace vexa::modules::entry
