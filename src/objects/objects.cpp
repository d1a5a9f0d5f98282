#include "objects/objects.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "binding/call_arguments.h"
#include "binding/session.h"
#include "binding/template.h"
#include "binding/trace.h"
#include "binding/wipe.h"

namespace vexa::objects {

namespace {

using binding::Attribute;

constexpr CK_OBJECT_CLASS kDataClass = CKO_DATA;

// A value read from the token on its way to the caller or back to the token.
using ValueBuffer = binding::WorkingBuffer<kValueBufferSize>;

// The search by class and label for at most `capacity` handles.
binding::FindResult FindByLabel(
    binding::Session &session, const char *label, CK_OBJECT_HANDLE *handles, CK_ULONG capacity,
    binding::FindMode mode = binding::FindMode::kStopAfterFailedInit) noexcept {
  const CK_ATTRIBUTE search[] = {
      Attribute::Number(CKA_CLASS, kDataClass),
      Attribute::Text(CKA_LABEL, label),
  };
  return session.Find(search, binding::CountOf(search), handles, capacity, mode);
}

// C_CreateObject of a public token data object holding `value` under `label`.
CK_RV CreateDataObject(binding::Session &session, const char *label, const uint8_t *value,
                       CK_ULONG length) noexcept {
  const CK_ATTRIBUTE object[] = {
      Attribute::Number(CKA_CLASS, kDataClass),
      Attribute::Flag(CKA_TOKEN, binding::kTrue),
      Attribute::Flag(CKA_PRIVATE, binding::kFalse),
      Attribute::Flag(CKA_MODIFIABLE, binding::kTrue),
      Attribute::Text(CKA_LABEL, label),
      Attribute::Bytes(CKA_VALUE, value, length),
  };
  CK_OBJECT_HANDLE created = 0;
  return session.Functions().C_CreateObject(session.Handle(), binding::ModuleInput(object),
                                            binding::CountOf(object), &created);
}

// The value of the object a write replaces, kept until the new object
// exists so that a failed creation can put the earlier one back.
class EarlierValue {
 public:
  // A length query, then the value. Nothing is kept when either call fails
  // or the value is longer than the buffer (it is then never read).
  void Read(binding::Session &session, CK_OBJECT_HANDLE object) noexcept {
    CK_FUNCTION_LIST &functions = session.Functions();
    CK_ATTRIBUTE value = Attribute::Empty(CKA_VALUE);
    if (functions.C_GetAttributeValue(session.Handle(), object, &value, 1) != CKR_OK) return;
    if (value.ulValueLen > kValueBufferSize) return;
    buffer_.emplace(value.ulValueLen);
    value = Attribute::Output(CKA_VALUE, buffer_->Bytes(), value.ulValueLen);
    if (functions.C_GetAttributeValue(session.Handle(), object, &value, 1) != CKR_OK) return;
    length_ = value.ulValueLen;
    kept_ = true;
  }

  // Creates the earlier object again, with the attributes every write gives.
  // The result is not reported: the write fails either way.
  void PutBack(binding::Session &session, const char *label) noexcept {
    if (kept_) CreateDataObject(session, label, buffer_->Bytes(), length_);
  }

 private:
  std::optional<ValueBuffer> buffer_;
  CK_ULONG length_ = 0;
  bool kept_ = false;
};

}  // namespace

int32_t WriteData(const char *label, const uint8_t *data, uint32_t length) noexcept {
  constexpr int32_t kOpenSessionFailed = -46;
  constexpr int32_t kCreateObjectFailed = -47;
  // Only the first earlier object under the label is replaced.
  constexpr CK_ULONG kEarlierObjectsToRemove = 1;

  binding::TraceLine("======>VEXA_WriteData starting");
  binding::TraceLine(label);
  binding::TraceDump(data, length);

  binding::Session session;
  if (session.OpenTraced() != CKR_OK) return kOpenSessionFailed;

  // Remove an earlier object under the label, keeping its value first.
  // Nothing here is reported or stops the write: a failed search, read or
  // destroy goes on to the creation.
  CK_OBJECT_HANDLE earlierObject = 0;
  EarlierValue earlier;
  bool destroyed = false;
  const binding::FindResult found =
      FindByLabel(session, label, &earlierObject, kEarlierObjectsToRemove,
                  binding::FindMode::kAlwaysRunAllThree);
  if (found.found > 0) {
    earlier.Read(session, earlierObject);
    destroyed = session.Functions().C_DestroyObject(session.Handle(), earlierObject) == CKR_OK;
  }

  const CK_RV rv = CreateDataObject(session, label, data, length);
  // A failed creation must not lose what the label held: an object that is
  // gone is created again. One still there (a failed destroy) stays alone.
  if (rv != CKR_OK && destroyed) earlier.PutBack(session, label);
  // The session closes before the outcome is traced.
  session.End();
  if (rv != CKR_OK) {
    binding::TraceFailedCall("C_CreateObject", rv);
    return kCreateObjectFailed;
  }
  binding::TraceLine("======>VEXA_WriteData succeed");
  return 0;
}

int32_t ReadData(const char *label, uint8_t *output, uint32_t *length) noexcept {
  constexpr int32_t kOpenSessionFailed = -48;
  constexpr int32_t kFindObjectsInitFailed = -49;
  constexpr int32_t kNoObject = -50;
  constexpr int32_t kLengthQueryFailed = -51;
  constexpr int32_t kValueReadFailed = -60;

  binding::TraceLine("======>VEXA_ReadData starting");
  binding::TraceLine(label);

  binding::Session session;
  if (session.OpenTraced() != CKR_OK) return kOpenSessionFailed;

  // The two search failures are traced after the session has closed.
  CK_OBJECT_HANDLE object = 0;
  const binding::FindResult found = FindByLabel(session, label, &object, 1);
  if (found.InitFailed()) {
    session.End();
    binding::TraceFailedCall("C_FindObjectsInit", found.initResult);
    return kFindObjectsInitFailed;
  }
  if (!found.Found()) {
    session.End();
    binding::TraceFailedCall("C_FindObjects", found.findResult);
    return kNoObject;
  }

  CK_FUNCTION_LIST &functions = session.Functions();
  CK_ATTRIBUTE value = Attribute::Empty(CKA_VALUE);
  const CK_RV queried = functions.C_GetAttributeValue(session.Handle(), object, &value, 1);
  if (queried != CKR_OK) {
    binding::TraceFailedCall("C_GetAttributeValue", queried);
    return kLengthQueryFailed;
  }
  // A value that does not fit the working buffer is not read at all.
  if (value.ulValueLen > kValueBufferSize) return kValueReadFailed;

  ValueBuffer buffer(value.ulValueLen);
  value = Attribute::Output(CKA_VALUE, buffer.Bytes(), value.ulValueLen);
  const CK_RV read = functions.C_GetAttributeValue(session.Handle(), object, &value, 1);
  session.End();
  if (read != CKR_OK) {
    binding::TraceFailedCall("C_GetAttributeValue", read);
    return kValueReadFailed;
  }

  // The container label (exactly these bytes) always yields a whole record,
  // whatever the stored value's length. Any other value is copied as the
  // module delivered it, never beyond the working buffer.
  const std::size_t delivered = std::strcmp(label, kContainerLabel) == 0
                                    ? kContainerReadSize
                                    : std::min<std::size_t>(value.ulValueLen, kValueBufferSize);
  std::memcpy(output, buffer.First(delivered), delivered);
  *length = static_cast<uint32_t>(delivered);
  binding::TraceLine("======>VEXA_ReadData succeed");
  return 0;
}

int32_t GetPublicKeyCert(const char *label, uint8_t *output, uint32_t *length) noexcept {
  constexpr int32_t kOpenSessionFailed = -9;
  constexpr int32_t kFindObjectsInitFailed = -10;
  constexpr int32_t kNoObject = -11;
  constexpr int32_t kValueReadFailed = -12;
  // Several objects may carry the label; the first handle returned is used.
  constexpr CK_ULONG kHandlesWanted = 10;
  constexpr CK_ULONG kCertificateRoom = VEXA_CERTIFICATE_BUFFER_SIZE;

  binding::TraceLine("======>VEXA_GetPublicKeyCert starting");
  binding::TraceLine(label);

  binding::Session session;
  if (session.OpenTraced() != CKR_OK) return kOpenSessionFailed;

  // The two search failures are traced before the session closes; an empty
  // or failed C_FindObjects is traced under the name C_FindObjectsFinal.
  CK_OBJECT_HANDLE objects[kHandlesWanted] = {};
  const binding::FindResult found = FindByLabel(session, label, objects, kHandlesWanted);
  if (found.InitFailed()) {
    binding::TraceFailedCall("C_FindObjectsInit", found.initResult);
    return kFindObjectsInitFailed;
  }
  if (!found.Found()) {
    binding::TraceFailedCall("C_FindObjectsFinal", found.findResult);
    return kNoObject;
  }

  // A value longer than the room fails here (the module reports the buffer
  // too small). The session closes before the outcome is traced.
  CK_ATTRIBUTE value = Attribute::Output(CKA_VALUE, output, kCertificateRoom);
  const CK_RV read =
      session.Functions().C_GetAttributeValue(session.Handle(), objects[0], &value, 1);
  session.End();
  if (read != CKR_OK) {
    binding::TraceFailedCall("C_GetAttributeValue", read);
    return kValueReadFailed;
  }

  *length = static_cast<uint32_t>(value.ulValueLen);
  binding::TraceLine("======>VEXA_GetPublicKeyCert succeed");
  return 0;
}

}  // namespace vexa::objects
