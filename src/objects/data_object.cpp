/*
 * Two helpers for the data-object operations: a session open that traces a failed C_OpenSession,
 * and a search for data objects by label. The search's class-and-label template, handle array,
 * capacity and find mode go straight to Session::Find.
 */
#include "objects/data_object.h"

#include "binding/template.h"
#include "binding/trace.h"

namespace vexa::objects {

bool OpenTraced(binding::Session &session) noexcept {
  const CK_RV rv = session.Open();
  if (rv != CKR_OK) binding::TraceFailure("      ------>C_OpenSession", rv);
  return rv == CKR_OK;
}

binding::FindResult FindByLabel(binding::Session &session, const char *label,
                                CK_OBJECT_HANDLE *handles, CK_ULONG capacity,
                                binding::FindMode mode) noexcept {
  using binding::Attribute;
  const CK_ATTRIBUTE search[] = {
      Attribute::Number(CKA_CLASS, kDataClass),
      Attribute::Text(CKA_LABEL, label),
  };
  return session.Find(search, binding::CountOf(search), handles, capacity, mode);
}

}  // namespace vexa::objects
