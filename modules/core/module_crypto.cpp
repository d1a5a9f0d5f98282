/*
 * Carries out single-part RSA and vendor-cipher operations, secret-key and RSA key-pair
 * generation, and random bytes. OperationInit checks the session, mechanism, key fit and usage
 * flag, then records the mechanism and key handle in the session's slot for that kind of
 * operation. Operation looks the key up again, checks the input length, lets the face compute, and
 * hands the result to DeliverOutput, which decides whether the slot is cleared. Key generation
 * reads and checks the templates, fixes class and type, checks access, lets the face make the
 * material, and only then stores the objects.
 */
#include <cstring>

#include "core/module.h"

namespace vexa::modules {
namespace {

// Used when the public template has no CKA_PUBLIC_EXPONENT; it passes the odd-and-greater-than-one
// check in GenerateKeyPair.
constexpr std::uint8_t kDefaultPublicExponent[] = {0x01, 0x00, 0x01};
// PKCS#1 v1.5 padding takes 11 bytes of the block.
constexpr CK_ULONG kPkcs1Overhead = 11;

// Only these two are RSA here; kVendorCipher is checked separately by each caller.
bool IsRsaMechanism(CK_MECHANISM_TYPE type) {
  return type == CKM_RSA_PKCS || type == CKM_RSA_X_509;
}

// The usage attribute that OperationInit requires; kDecrypt breaks out of the switch so every path
// reaches a return.
CK_ATTRIBUTE_TYPE UsageAttribute(OperationKind kind) {
  switch (kind) {
    case OperationKind::kSign:
      return CKA_SIGN;
    case OperationKind::kEncrypt:
      return CKA_ENCRYPT;
    case OperationKind::kDecrypt:
      break;
  }
  return CKA_DECRYPT;
}

// Is `key` of the class and type that `mechanism` works with in `kind`, and
// does it hold the material? (Objects put on the token by a test control
// skip the checks of creation.)
bool KeyFits(OperationKind kind, CK_MECHANISM_TYPE mechanism, const Object &key) {
  const auto keyType = key.attributes.Number(CKA_KEY_TYPE);
  // A vendor-cipher key must be a secret key of kVendorKeyType whose CKA_VALUE is exactly
  // kVendorKeyLength bytes.
  if (mechanism == kVendorCipher) {
    const Bytes *value = key.attributes.Value(CKA_VALUE);
    return key.Class() == CKO_SECRET_KEY && keyType == kVendorKeyType && value != nullptr &&
           value->size() == kVendorKeyLength;
  }
  // Encryption takes a public key; signing and decryption take a private key.
  const CK_OBJECT_CLASS wanted = kind == OperationKind::kEncrypt ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
  const Bytes *modulus = key.attributes.Value(CKA_MODULUS);
  if (key.Class() != wanted || keyType != CKK_RSA || modulus == nullptr) return false;
  // The modulus must be between kMinRsaBits / 8 and kMaxRsaBits / 8 bytes long as measured by
  // SignificantLength, which also keeps k - kPkcs1Overhead below from going under zero for valid
  // keys.
  const CK_ULONG length = SignificantLength(*modulus);
  return length >= kMinRsaBits / 8 && length <= kMaxRsaBits / 8;
}

// The input lengths that each operation accepts, for a key whose modulus
// has `k` significant bytes.
CK_RV CheckRsaInput(OperationKind kind, CK_MECHANISM_TYPE mechanism, CK_ULONG k, CK_ULONG length) {
  // Ciphertext must be exactly as long as the modulus: a 256-byte modulus takes exactly 256 bytes.
  if (kind == OperationKind::kDecrypt) {
    return length == k ? CKR_OK : CKR_ENCRYPTED_DATA_LEN_RANGE;
  }
  // With a 256-byte modulus CKM_RSA_PKCS accepts up to 245 bytes of input and CKM_RSA_X_509 up to
  // 256.
  const CK_ULONG limit = mechanism == CKM_RSA_PKCS ? k - kPkcs1Overhead : k;
  return length <= limit ? CKR_OK : CKR_DATA_LEN_RANGE;
}

RsaOperation ToRsaOperation(OperationKind kind) {
  switch (kind) {
    case OperationKind::kSign:
      return RsaOperation::kSign;
    case OperationKind::kEncrypt:
      return RsaOperation::kEncrypt;
    case OperationKind::kDecrypt:
      break;
  }
  return RsaOperation::kDecrypt;
}

}  // namespace

// Follows the Cryptoki two-call convention: a null output only reports the needed length; too
// little room reports it with CKR_BUFFER_TOO_SMALL. For example, a 128-byte result with room 64
// sets the length to 128 and leaves finished false, so the caller keeps the operation for a retry.
// Only an actual copy sets finished.
CK_RV DeliverOutput(const Bytes &result, CK_BYTE_PTR output, CK_ULONG_PTR outputLength,
                    bool &finished) {
  const CK_ULONG needed = static_cast<CK_ULONG>(result.size());
  finished = false;
  if (output == nullptr) {
    *outputLength = needed;
    return CKR_OK;
  }
  if (*outputLength < needed) {
    *outputLength = needed;
    return CKR_BUFFER_TOO_SMALL;
  }
  // The copy is skipped for an empty result.
  if (needed != 0) std::memcpy(output, result.data(), needed);
  *outputLength = needed;
  finished = true;
  return CKR_OK;
}

CK_RV Module::OperationInit(OperationKind kind, CK_SESSION_HANDLE session,
                            CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
  ActiveOperation &operation = open->Operation(kind);
  // Each session holds at most one active operation of each kind.
  if (operation.active) return CKR_OPERATION_ACTIVE;
  const CK_MECHANISM_TYPE type = mechanism->mechanism;
  // The vendor cipher encrypts and decrypts but does not sign.
  const bool known =
      IsRsaMechanism(type) || (type == kVendorCipher && kind != OperationKind::kSign);
  if (!known) return CKR_MECHANISM_INVALID;
  // No supported mechanism takes a parameter, so any parameter pointer or length is refused.
  if (mechanism->pParameter != nullptr || mechanism->ulParameterLen != 0) {
    return CKR_MECHANISM_PARAM_INVALID;
  }
  const Object *found = VisibleObject(key);
  // A handle that VisibleObject does not return answers as an invalid key handle.
  if (found == nullptr) return CKR_KEY_HANDLE_INVALID;
  if (!KeyFits(kind, type, *found)) return CKR_KEY_TYPE_INCONSISTENT;
  // FlagOr defaults to true: a key without the usage attribute may be used; only an explicit false
  // refuses it.
  if (!found->attributes.FlagOr(UsageAttribute(kind), true)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  // Only the handle is kept; Operation looks the object up again on every call.
  operation = {true, type, key};
  return CKR_OK;
}

CK_RV Module::Operation(OperationKind kind, CK_SESSION_HANDLE session, CK_BYTE_PTR input,
                        CK_ULONG inputLength, CK_BYTE_PTR output, CK_ULONG_PTR outputLength) {
  Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  ActiveOperation &operation = open->Operation(kind);
  if (!operation.active) return CKR_OPERATION_NOT_INITIALIZED;
  // From here on a failure ends the operation; a length query and a room too
  // small keep it.
  bool finished = true;
  CK_RV rv = CKR_OK;
  const Object *key = VisibleObject(operation.key);
  // A null input is accepted only with length 0.
  if (outputLength == nullptr || (input == nullptr && inputLength != 0)) {
    rv = CKR_ARGUMENTS_BAD;
  } else if (key == nullptr || !KeyFits(kind, operation.mechanism, *key)) {
    // Destroyed, hidden by a logout, or replaced since the operation began.
    rv = CKR_KEY_HANDLE_INVALID;
  } else {
    const Bytes data = ToBytes(input, inputLength);
    Bytes result;
    if (operation.mechanism == kVendorCipher) {
      // Input must be whole blocks; encryption and decryption report the misfit with different
      // codes.
      if (inputLength % kVendorBlockLength != 0) {
        rv = kind == OperationKind::kEncrypt ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
      } else {
        // KeyFits has just checked that CKA_VALUE exists, so the dereference holds.
        rv = face_.VendorCipher(kind == OperationKind::kEncrypt, *key->attributes.Value(CKA_VALUE),
                                data, result);
      }
    } else {
      // KeyFits has just checked that CKA_MODULUS exists.
      const CK_ULONG k = SignificantLength(*key->attributes.Value(CKA_MODULUS));
      rv = CheckRsaInput(kind, operation.mechanism, k, inputLength);
      if (rv == CKR_OK) {
        rv = face_.Rsa(ToRsaOperation(kind), operation.mechanism, *key, data, result);
      }
    }
    if (rv == CKR_OK) rv = DeliverOutput(result, output, outputLength, finished);
  }
  // Clearing the slot lets a new OperationInit of this kind succeed.
  if (finished) operation = {};
  return rv;
}

CK_RV Module::GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
  const Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (mechanism == nullptr || key == nullptr) return CKR_ARGUMENTS_BAD;
  // kVendorCipher is the only mechanism that makes a secret key.
  if (mechanism->mechanism != kVendorCipher) return CKR_MECHANISM_INVALID;
  if (mechanism->pParameter != nullptr || mechanism->ulParameterLen != 0) {
    return CKR_MECHANISM_PARAM_INVALID;
  }
  Attributes shaped;
  CK_RV rv = ReadObjectTemplate(attributes, count, shaped);
  if (rv == CKR_OK) rv = face_.CheckNewObject(shaped, NewObject::kGeneratedSecret);
  if (rv != CKR_OK) return rv;
  // The template may leave class and key type out, but any value it gives must be the secret-key
  // class and kVendorKeyType.
  if (shaped.Number(CKA_CLASS).value_or(CKO_SECRET_KEY) != CKO_SECRET_KEY ||
      shaped.Number(CKA_KEY_TYPE).value_or(kVendorKeyType) != kVendorKeyType) {
    return CKR_TEMPLATE_INCONSISTENT;
  }
  shaped.SetNumber(CKA_CLASS, CKO_SECRET_KEY);
  shaped.SetNumber(CKA_KEY_TYPE, kVendorKeyType);
  // A template without a value gets a random one.
  if (!shaped.Has(CKA_VALUE)) {
    // The random value is kVendorKeyLength bytes; a value supplied in the template is kept as
    // given.
    Bytes value(kVendorKeyLength);
    rv = face_.Random(value.data(), kVendorKeyLength);
    if (rv != CKR_OK) return rv;
    shaped.Set(CKA_VALUE, std::move(value));
  }
  rv = ShapeNewObject(shaped, NewObject::kGeneratedSecret);
  // The session-key cipher loads its key into a private session object
  // without a login; such a key is made for and usable by public sessions.
  if (rv == CKR_OK) rv = CheckObjectAccess(*open, shaped, true);
  if (rv != CKR_OK) return rv;
  // A key made when no user is logged in, including while the officer is, is stored open to public
  // sessions.
  const bool openToPublic = login_ != LoginState::kUser;
  *key = StoreObject(session, std::move(shaped), openToPublic);
  return CKR_OK;
}

CK_RV Module::GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_ATTRIBUTE_PTR publicAttributes, CK_ULONG publicCount,
                              CK_ATTRIBUTE_PTR privateAttributes, CK_ULONG privateCount,
                              CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
  const Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (mechanism == nullptr || publicKey == nullptr || privateKey == nullptr) {
    return CKR_ARGUMENTS_BAD;
  }
  if (mechanism->mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN) return CKR_MECHANISM_INVALID;
  if (mechanism->pParameter != nullptr || mechanism->ulParameterLen != 0) {
    return CKR_MECHANISM_PARAM_INVALID;
  }
  Attributes publicShape;
  Attributes privateShape;
  CK_RV rv = ReadObjectTemplate(publicAttributes, publicCount, publicShape);
  if (rv == CKR_OK) rv = ReadObjectTemplate(privateAttributes, privateCount, privateShape);
  if (rv == CKR_OK) rv = face_.CheckNewObject(publicShape, NewObject::kGeneratedPublic);
  if (rv == CKR_OK) rv = face_.CheckNewObject(privateShape, NewObject::kGeneratedPrivate);
  if (rv != CKR_OK) return rv;
  if (publicShape.Number(CKA_CLASS).value_or(CKO_PUBLIC_KEY) != CKO_PUBLIC_KEY ||
      privateShape.Number(CKA_CLASS).value_or(CKO_PRIVATE_KEY) != CKO_PRIVATE_KEY ||
      publicShape.Number(CKA_KEY_TYPE).value_or(CKK_RSA) != CKK_RSA ||
      privateShape.Number(CKA_KEY_TYPE).value_or(CKK_RSA) != CKK_RSA) {
    return CKR_TEMPLATE_INCONSISTENT;
  }
  // CKA_MODULUS_BITS is required in the public template and must lie within kMinRsaBits to
  // kMaxRsaBits.
  const auto bits = publicShape.Number(CKA_MODULUS_BITS);
  if (!bits) return CKR_TEMPLATE_INCOMPLETE;
  if (*bits < kMinRsaBits || *bits > kMaxRsaBits) return CKR_KEY_SIZE_RANGE;
  const Bytes *givenExponent = publicShape.Value(CKA_PUBLIC_EXPONENT);
  // For example, an exponent of {0x02} is refused as even and {0x01} as equal to 1.
  const Bytes exponent = givenExponent != nullptr
                             ? *givenExponent
                             : ToBytes(kDefaultPublicExponent, sizeof kDefaultPublicExponent);
  // An RSA public exponent is odd and greater than 1.
  if (SignificantLength(exponent) == 0 || (exponent.back() & 1) == 0 ||
      (SignificantLength(exponent) == 1 && exponent.back() == 1)) {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  // Class and key type are set only after the check, so a template that left them out still gets
  // them.
  publicShape.SetNumber(CKA_CLASS, CKO_PUBLIC_KEY);
  privateShape.SetNumber(CKA_CLASS, CKO_PRIVATE_KEY);
  publicShape.SetNumber(CKA_KEY_TYPE, CKK_RSA);
  privateShape.SetNumber(CKA_KEY_TYPE, CKK_RSA);
  // Permission first: generating a large key is slow.
  rv = CheckObjectAccess(*open, publicShape, false);
  if (rv == CKR_OK) rv = CheckObjectAccess(*open, privateShape, false);
  // The face writes the generated key material into both shapes.
  if (rv == CKR_OK) rv = face_.GenerateRsaKeyPair(*bits, exponent, publicShape, privateShape);
  if (rv == CKR_OK) rv = ShapeNewObject(publicShape, NewObject::kGeneratedPublic);
  if (rv == CKR_OK) rv = ShapeNewObject(privateShape, NewObject::kGeneratedPrivate);
  // Nothing is stored until both shapes succeed, so a failure leaves neither key behind.
  if (rv != CKR_OK) return rv;
  *publicKey = StoreObject(session, std::move(publicShape), false);
  *privateKey = StoreObject(session, std::move(privateShape), false);
  return CKR_OK;
}

CK_RV Module::SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length) {
  if (FindSession(session) == nullptr) return CKR_SESSION_HANDLE_INVALID;
  // A null seed is accepted only with length 0.
  if (seed == nullptr && length != 0) return CKR_ARGUMENTS_BAD;
  // Accepted; neither generator needs outside seeding.
  return CKR_OK;
}

CK_RV Module::GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR output, CK_ULONG length) {
  if (FindSession(session) == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (output == nullptr && length != 0) return CKR_ARGUMENTS_BAD;
  // Zero bytes are answered without calling the face.
  if (length == 0) return CKR_OK;
  return face_.Random(output, length);
}

}  // namespace vexa::modules
