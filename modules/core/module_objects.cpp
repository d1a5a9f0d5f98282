/*
 * Carries out the module's object calls: creating, destroying, reading and searching objects in
 * the token's object store. A new object's template passes ReadObjectTemplate, the face's check,
 * ShapeNewObject and CheckObjectAccess in that order before StoreObject gives it a handle. Visible
 * decides which objects a session may see, both for every call that takes a handle and for every
 * search, so locked objects, and private ones without a user login, answer like absent handles. A
 * search keeps its matched handles in the session from FindObjectsInit through FindObjects until
 * FindObjectsFinal.
 */
#include <algorithm>

#include "core/module.h"

namespace vexa::modules {
namespace {

bool IsKeyClass(CK_OBJECT_CLASS objectClass) {
  return objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY ||
         objectClass == CKO_SECRET_KEY;
}

// Private key parts and secret values never leave a sensitive or
// unextractable key.
bool IsSensitive(const Object &object, CK_ATTRIBUTE_TYPE type) {
  // The class comes from CKA_CLASS, or CKO_VENDOR_DEFINED when that is absent, so an object
  // without a class has no secret parts to withhold.
  const CK_OBJECT_CLASS objectClass = object.Class();
  bool secretPart = false;
  if (objectClass == CKO_PRIVATE_KEY) {
    secretPart = type == CKA_PRIVATE_EXPONENT || type == CKA_PRIME_1 || type == CKA_PRIME_2 ||
                 type == CKA_EXPONENT_1 || type == CKA_EXPONENT_2 || type == CKA_COEFFICIENT;
  } else if (objectClass == CKO_SECRET_KEY) {
    secretPart = type == CKA_VALUE;
  }
  // A missing CKA_SENSITIVE counts as not sensitive and a missing CKA_EXTRACTABLE as extractable,
  // so only a stated flag withholds these attributes.
  return secretPart && (object.attributes.FlagOr(CKA_SENSITIVE, false) ||
                        !object.attributes.FlagOr(CKA_EXTRACTABLE, true));
}

CK_RV CheckRsaKey(const Attributes &attributes, CK_OBJECT_CLASS objectClass) {
  const Bytes *modulus = attributes.Value(CKA_MODULUS);
  if (modulus == nullptr) return CKR_TEMPLATE_INCOMPLETE;
  // A private key needs only its modulus here; a public key must also carry its public exponent.
  if (objectClass == CKO_PUBLIC_KEY && !attributes.Has(CKA_PUBLIC_EXPONENT)) {
    return CKR_TEMPLATE_INCOMPLETE;
  }
  // Leading zero bytes don't count: a 257-byte modulus that starts with one 0x00 byte measures 256
  // bytes, which is then compared with kMinRsaBits and kMaxRsaBits divided into bytes.
  const CK_ULONG length = SignificantLength(*modulus);
  if (length < kMinRsaBits / 8 || length > kMaxRsaBits / 8) return CKR_ATTRIBUTE_VALUE_INVALID;
  return CKR_OK;
}

CK_RV CheckSecretKey(const Attributes &attributes) {
  const Bytes *value = attributes.Value(CKA_VALUE);
  if (value == nullptr) return CKR_TEMPLATE_INCOMPLETE;
  // The value must be exactly kVendorKeyLength bytes long; CKA_VALUE_LEN may be left out, but when
  // it is given it must agree.
  if (value->size() != kVendorKeyLength) return CKR_ATTRIBUTE_VALUE_INVALID;
  const auto length = attributes.Number(CKA_VALUE_LEN);
  if (length && *length != kVendorKeyLength) return CKR_ATTRIBUTE_VALUE_INVALID;
  return CKR_OK;
}

}  // namespace

// Counts the bytes from the first nonzero one to the end: {0x00, 0x01, 0x00} gives 2, and an empty
// or all-zero number gives 0.
CK_ULONG SignificantLength(const Bytes &number) {
  auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
  return static_cast<CK_ULONG>(number.end() - first);
}

bool Module::Visible(const Object &object) const {
  // An officer login does not reveal private objects; only a user login or the object's
  // openToPublic mark does, and a locked object stays hidden whatever the login.
  return !object.locked &&
         (!object.IsPrivate() || login_ == LoginState::kUser || object.openToPublic);
}

Object *Module::VisibleObject(CK_OBJECT_HANDLE handle) {
  Object *object = token_.objects.Find(handle);
  // Hidden and absent objects give the same null, so the callers answer both with
  // CKR_OBJECT_HANDLE_INVALID.
  return object != nullptr && Visible(*object) ? object : nullptr;
}

CK_RV Module::ShapeNewObject(Attributes &attributes, NewObject origin) {
  const auto objectClass = attributes.Number(CKA_CLASS);
  if (!objectClass) return CKR_TEMPLATE_INCOMPLETE;
  // Only these five classes may be made; any other class, a vendor-defined one included, is
  // answered with CKR_ATTRIBUTE_VALUE_INVALID.
  switch (*objectClass) {
    case CKO_DATA:
    case CKO_CERTIFICATE:
    case CKO_PUBLIC_KEY:
    case CKO_PRIVATE_KEY:
    case CKO_SECRET_KEY:
      break;
    default:
      return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  if (IsKeyClass(*objectClass)) {
    const auto keyType = attributes.Number(CKA_KEY_TYPE);
    if (!keyType) return CKR_TEMPLATE_INCOMPLETE;
    // Secret keys must be of kVendorKeyType and public and private keys must be RSA; a mismatched
    // type is refused before any key material is checked.
    const CK_KEY_TYPE expected = *objectClass == CKO_SECRET_KEY ? kVendorKeyType : CKK_RSA;
    if (*keyType != expected) return CKR_ATTRIBUTE_VALUE_INVALID;
    const CK_RV rv = *objectClass == CKO_SECRET_KEY ? CheckSecretKey(attributes)
                                                    : CheckRsaKey(attributes, *objectClass);
    if (rv != CKR_OK) return rv;
  }

  // Keys that hold secret material default to private, so a secret-key template without
  // CKA_PRIVATE needs a user login in CheckObjectAccess.
  const bool privateByDefault = *objectClass == CKO_PRIVATE_KEY || *objectClass == CKO_SECRET_KEY;
  attributes.DefaultFlag(CKA_TOKEN, false);
  attributes.DefaultFlag(CKA_PRIVATE, privateByDefault);
  attributes.DefaultFlag(CKA_MODIFIABLE, true);
  attributes.Default(CKA_LABEL, Bytes());
  // Data objects and certificates get only the four common defaults above.
  if (!IsKeyClass(*objectClass)) return CKR_OK;

  // What the token knows about a key's history is its own to say, whatever
  // the template claimed.
  const bool generated = origin != NewObject::kCreated;
  attributes.Default(CKA_ID, Bytes());
  attributes.DefaultFlag(CKA_DERIVE, false);
  attributes.SetFlag(CKA_LOCAL, generated);
  if (*objectClass != CKO_PUBLIC_KEY) {
    attributes.DefaultFlag(CKA_SENSITIVE, false);
    attributes.DefaultFlag(CKA_EXTRACTABLE, true);
    // Both history flags can be true only for keys made on the token; an imported key gets false
    // for both, even when it is sensitive and unextractable now.
    attributes.SetFlag(CKA_ALWAYS_SENSITIVE, generated && attributes.FlagOr(CKA_SENSITIVE, false));
    attributes.SetFlag(CKA_NEVER_EXTRACTABLE,
                       generated && !attributes.FlagOr(CKA_EXTRACTABLE, true));
  }
  return CKR_OK;
}

CK_RV Module::CheckObjectAccess(const Session &session, const Attributes &attributes,
                                bool allowPublicSessionKey) const {
  // Both flags are read after shaping, so missing ones already carry their defaults.
  const bool tokenObject = attributes.FlagOr(CKA_TOKEN, false);
  if (tokenObject && !session.ReadWrite()) return CKR_SESSION_READ_ONLY;
  // allowPublicSessionKey admits a private session object without a user login; a private token
  // object still needs one.
  if (attributes.FlagOr(CKA_PRIVATE, false) && login_ != LoginState::kUser &&
      !(allowPublicSessionKey && !tokenObject)) {
    return CKR_USER_NOT_LOGGED_IN;
  }
  return CKR_OK;
}

CK_OBJECT_HANDLE Module::StoreObject(CK_SESSION_HANDLE session, Attributes attributes,
                                     bool openToPublic) {
  Object object;
  object.attributes = std::move(attributes);
  object.openToPublic = openToPublic;
  // A token object gets a lasting serial and marks the token changed so that the store is written;
  // a session object records its session instead, so that DropSession can remove it.
  if (object.IsTokenObject()) {
    object.serial = token_.nextObjectSerial++;
    token_.changed = true;
  } else {
    object.session = session;
  }
  return token_.objects.Add(std::move(object));
}

CK_RV Module::CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                           CK_OBJECT_HANDLE_PTR object) {
  const Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (object == nullptr) return CKR_ARGUMENTS_BAD;
  Attributes shaped;
  CK_RV rv = ReadObjectTemplate(attributes, count, shaped);
  if (rv == CKR_OK) rv = face_.CheckNewObject(shaped, NewObject::kCreated);
  if (rv == CKR_OK) rv = ShapeNewObject(shaped, NewObject::kCreated);
  // Access is checked after shaping so that defaults count: a secret-key template without
  // CKA_PRIVATE becomes private and is refused with CKR_USER_NOT_LOGGED_IN when no user is logged
  // in. Passing false means no object made here is openToPublic.
  if (rv == CKR_OK) rv = CheckObjectAccess(*open, shaped, false);
  if (rv != CKR_OK) return rv;
  *object = StoreObject(session, std::move(shaped), false);
  return CKR_OK;
}

CK_RV Module::DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  const Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  const Object *found = VisibleObject(object);
  if (found == nullptr) return CKR_OBJECT_HANDLE_INVALID;
  // Only token objects need a read-write session to be destroyed.
  if (found->IsTokenObject()) {
    if (!open->ReadWrite()) return CKR_SESSION_READ_ONLY;
    token_.changed = true;
  }
  token_.objects.Remove(object);
  return CKR_OK;
}

CK_RV Module::GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  if (FindSession(session) == nullptr) return CKR_SESSION_HANDLE_INVALID;
  // A null array with a count of 0 is accepted and answers CKR_OK once the handle is visible.
  if (attributes == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
  const Object *found = VisibleObject(object);
  if (found == nullptr) return CKR_OBJECT_HANDLE_INVALID;
  // Every attribute is answered; the first failure is the call's result.
  CK_RV result = CKR_OK;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE &attribute = attributes[i];
    // FillAttribute gets null for an attribute the object lacks, and the sensitivity worked out
    // from this object's class and flags.
    const CK_RV rv = FillAttribute(attribute, found->attributes.Value(attribute.type),
                                   IsSensitive(*found, attribute.type));
    if (result == CKR_OK) result = rv;
  }
  return result;
}

CK_RV Module::FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes,
                              CK_ULONG count) {
  Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  // A second FindObjectsInit before FindObjectsFinal is refused, and the running search stays as
  // it was.
  if (open->search.active) return CKR_OPERATION_ACTIVE;
  Attributes pattern;
  const CK_RV rv = ReadTemplate(attributes, count, pattern);
  if (rv != CKR_OK) return rv;
  // The handles are fixed at this point, in ascending order; objects created later are not found
  // by this search.
  open->search.handles =
      token_.objects.Match(pattern, [this](const Object &object) { return Visible(object); });
  open->search.next = 0;
  open->search.active = true;
  return CKR_OK;
}

CK_RV Module::FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                          CK_ULONG_PTR found) {
  Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (objects == nullptr || found == nullptr) return CKR_ARGUMENTS_BAD;
  ActiveSearch &search = open->search;
  if (!search.active) return CKR_OPERATION_NOT_INITIALIZED;
  CK_ULONG delivered = 0;
  // Objects destroyed since the search began are passed over.
  while (delivered < max && search.next < search.handles.size()) {
    const CK_OBJECT_HANDLE handle = search.handles[search.next++];
    // Each handle is checked again, so an object that has since become hidden is skipped too, and
    // next still moves past it. With max 0 nothing is read and found is 0.
    if (VisibleObject(handle) != nullptr) objects[delivered++] = handle;
  }
  *found = delivered;
  return CKR_OK;
}

CK_RV Module::FindObjectsFinal(CK_SESSION_HANDLE session) {
  Session *open = FindSession(session);
  if (open == nullptr) return CKR_SESSION_HANDLE_INVALID;
  if (!open->search.active) return CKR_OPERATION_NOT_INITIALIZED;
  // The reset clears active, so a new FindObjectsInit may follow.
  open->search = {};
  return CKR_OK;
}

}  // namespace vexa::modules
