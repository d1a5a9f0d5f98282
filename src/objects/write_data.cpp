#include "objects/write_data.h"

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

}  // namespace

int32_t WriteData(const char *label, const uint8_t *data, uint32_t length) noexcept {
  using binding::Attribute;
  binding::TraceLine("======>VEXA_WriteData starting");
  binding::TraceLine(label);
  binding::TraceDump(data, length);

  binding::Session session;
  if (!OpenTraced(session)) return kOpenSessionFailed;

  // Remove an earlier object under the label. Nothing here is reported or
  // stops the write: a failed search or destroy goes on to the creation.
  CK_OBJECT_HANDLE earlier = 0;
  const binding::FindResult found = FindByLabel(session, label, &earlier, kEarlierObjectsToRemove,
                                                binding::FindMode::kAlwaysRunAllThree);
  if (found.found > 0) session.Functions().C_DestroyObject(session.Handle(), earlier);

  const CK_ATTRIBUTE object[] = {
      Attribute::Number(CKA_CLASS, kDataClass),
      Attribute::Flag(CKA_TOKEN, binding::kTrue),
      Attribute::Flag(CKA_PRIVATE, binding::kFalse),
      Attribute::Flag(CKA_MODIFIABLE, binding::kTrue),
      Attribute::Text(CKA_LABEL, label),
      Attribute::Bytes(CKA_VALUE, data, length),
  };
  CK_OBJECT_HANDLE created = 0;
  const CK_RV rv = session.Functions().C_CreateObject(
      session.Handle(), const_cast<CK_ATTRIBUTE *>(object), binding::CountOf(object), &created);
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
