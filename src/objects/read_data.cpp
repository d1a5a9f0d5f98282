#include "objects/read_data.h"

#include <algorithm>
#include <cstring>

#include "binding/session.h"
#include "binding/template.h"
#include "binding/trace.h"
#include "objects/data_object.h"

namespace vexa::objects {

namespace {

constexpr int32_t kOpenSessionFailed = -48;
constexpr int32_t kFindObjectsInitFailed = -49;
constexpr int32_t kNoObject = -50;
constexpr int32_t kLengthQueryFailed = -51;
constexpr int32_t kValueReadFailed = -60;

constexpr CK_ULONG kHandlesWanted = 1;

}  // namespace

int32_t ReadData(const char *label, uint8_t *output, uint32_t *length) noexcept {
  using binding::Attribute;
  binding::TraceLine("======>VEXA_ReadData starting");
  binding::TraceLine(label);

  binding::Session session;
  if (!OpenTraced(session)) return kOpenSessionFailed;

  // The two search failures are traced after the session has closed.
  CK_OBJECT_HANDLE object = 0;
  const binding::FindResult found = FindByLabel(session, label, &object, kHandlesWanted);
  if (found.InitFailed()) {
    session.End();
    binding::TraceFailure("      ------>C_FindObjectsInit", found.initResult);
    return kFindObjectsInitFailed;
  }
  if (!found.Found()) {
    session.End();
    binding::TraceFailure("      ------>C_FindObjects", found.findResult);
    return kNoObject;
  }

  CK_FUNCTION_LIST &functions = session.Functions();
  CK_ATTRIBUTE value = Attribute::Empty(CKA_VALUE);
  const CK_RV queried = functions.C_GetAttributeValue(session.Handle(), object, &value, 1);
  if (queried != CKR_OK) {
    binding::TraceFailure("      ------>C_GetAttributeValue", queried);
    return kLengthQueryFailed;
  }
  // A value that does not fit the working buffer is not read at all.
  if (value.ulValueLen > kValueBufferSize) return kValueReadFailed;

  ValueBuffer buffer(value.ulValueLen);
  value = Attribute::Output(CKA_VALUE, buffer.Bytes(), value.ulValueLen);
  const CK_RV read = functions.C_GetAttributeValue(session.Handle(), object, &value, 1);
  session.End();
  if (read != CKR_OK) {
    binding::TraceFailure("      ------>C_GetAttributeValue", read);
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

}  // namespace vexa::objects
