// What the data-object operations share: the traced session open and the
// search for a data object by its label.
#pragma once

#include "binding/pkcs11.h"
#include "binding/session.h"

namespace vexa::objects {

inline constexpr CK_OBJECT_CLASS kDataClass = CKO_DATA;

// C_OpenSession; a failure is traced as "      ------>C_OpenSession" with
// the dump of its result. True when the session is open.
bool OpenTraced(binding::Session &session) noexcept;

// The search by the template CKA_CLASS = CKO_DATA, then CKA_LABEL = the
// label's bytes without the terminator, for at most `capacity` handles. The
// token matches labels byte for byte, case included.
binding::FindResult FindByLabel(
    binding::Session &session, const char *label, CK_OBJECT_HANDLE *handles, CK_ULONG capacity,
    binding::FindMode mode = binding::FindMode::kStopAfterFailedInit) noexcept;

}  // namespace vexa::objects
