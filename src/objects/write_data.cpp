#include "objects/write_data.h"

#include <optional>

#include "binding/session.h"
#include "binding/template.h"
#include "binding/trace.h"
#include "objects/data_object.h"

namespace vexa::objects {

namespace {

constexpr int32_t kOpenSessionFailed = -46;
constexpr int32_t kCreateObjectFailed = -47;

// Only the first earlier object under the label is replaced.
constexpr CK_ULONG kEarlierObjectsToRemove = 1;

// C_CreateObject of a public token data object holding `value` under `label`.
CK_RV CreateDataObject(binding::Session &session, const char *label, const uint8_t *value,
                       CK_ULONG length) noexcept {
  using binding::Attribute;
  const CK_ATTRIBUTE object[] = {
      Attribute::Number(CKA_CLASS, kDataClass),
      Attribute::Flag(CKA_TOKEN, binding::kTrue),
      Attribute::Flag(CKA_PRIVATE, binding::kFalse),
      Attribute::Flag(CKA_MODIFIABLE, binding::kTrue),
      Attribute::Text(CKA_LABEL, label),
      Attribute::Bytes(CKA_VALUE, value, length),
  };
  CK_OBJECT_HANDLE created = 0;
  return session.Functions().C_CreateObject(session.Handle(), const_cast<CK_ATTRIBUTE *>(object),
                                            binding::CountOf(object), &created);
}

// The value of the object a write replaces, kept until the new object
// exists so that a failed creation can put the earlier one back. Data
// objects are public: reading needs no login.
class EarlierValue {
 public:
  // A length query, then the value. Nothing is kept when either call fails
  // or the value is longer than the buffer (it is then never read).
  void Read(binding::Session &session, CK_OBJECT_HANDLE object) noexcept {
    CK_FUNCTION_LIST &functions = session.Functions();
    CK_ATTRIBUTE value = binding::Attribute::Empty(CKA_VALUE);
    if (functions.C_GetAttributeValue(session.Handle(), object, &value, 1) != CKR_OK) return;
    if (value.ulValueLen > kValueBufferSize) return;
    buffer_.emplace(value.ulValueLen);
    value = binding::Attribute::Output(CKA_VALUE, buffer_->Bytes(), value.ulValueLen);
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
  binding::TraceLine("======>VEXA_WriteData starting");
  binding::TraceLine(label);
  binding::TraceDump(data, length);

  binding::Session session;
  if (!OpenTraced(session)) return kOpenSessionFailed;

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
    binding::TraceFailure("      ------>C_CreateObject", rv);
    return kCreateObjectFailed;
  }
  binding::TraceLine("======>VEXA_WriteData succeed");
  return 0;
}

}  // namespace vexa::objects
