#include "objects/certificate.h"

#include "binding/session.h"
#include "binding/template.h"
#include "binding/trace.h"
#include "objects/data_object.h"
#include "vexa_tk.h"

namespace vexa::objects {

namespace {

constexpr int32_t kOpenSessionFailed = -9;
constexpr int32_t kFindObjectsInitFailed = -10;
constexpr int32_t kNoObject = -11;
constexpr int32_t kValueReadFailed = -12;

// Several objects may carry the label; the first handle returned is used.
constexpr CK_ULONG kHandlesWanted = 10;
constexpr CK_ULONG kCertificateRoom = VEXA_CERTIFICATE_BUFFER_SIZE;

}  // namespace

int32_t GetPublicKeyCert(const char *label, uint8_t *output, uint32_t *length) noexcept {
  binding::TraceLine("======>VEXA_GetPublicKeyCert starting");
  binding::TraceLine(label);

  binding::Session session;
  if (!OpenTraced(session)) return kOpenSessionFailed;

  // The two search failures are traced before the session closes; an empty
  // or failed C_FindObjects is traced under the name C_FindObjectsFinal.
  CK_OBJECT_HANDLE objects[kHandlesWanted] = {};
  const binding::FindResult found = FindByLabel(session, label, objects, kHandlesWanted);
  if (found.InitFailed()) {
    binding::TraceFailure("      ------>C_FindObjectsInit", found.initResult);
    return kFindObjectsInitFailed;
  }
  if (!found.Found()) {
    binding::TraceFailure("      ------>C_FindObjectsFinal", found.findResult);
    return kNoObject;
  }

  // A value longer than the room fails here (the module reports the buffer
  // too small). The session closes before the outcome is traced.
  CK_ATTRIBUTE value = binding::Attribute::Output(CKA_VALUE, output, kCertificateRoom);
  const CK_RV read =
      session.Functions().C_GetAttributeValue(session.Handle(), objects[0], &value, 1);
  session.End();
  if (read != CKR_OK) {
    binding::TraceFailure("      ------>C_GetAttributeValue", read);
    return kValueReadFailed;
  }

  *length = static_cast<uint32_t>(value.ulValueLen);
  binding::TraceLine("======>VEXA_GetPublicKeyCert succeed");
  return 0;
}

}  // namespace vexa::objects
