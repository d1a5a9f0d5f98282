/*
 * Exposes the object entry points, creating, destroying, reading attributes and finding, as Call
 * wrappers. C_GetAttributeValue journals the per-attribute lengths written back, with
 * "unavailable" for CK_UNAVAILABLE_INFORMATION, and C_FindObjects journals the count and the
 * handles it returned. Creation and destruction may change the token's content, and the other
 * calls only read it.
 */
#include "core/call.h"
#include "core/entry_points.h"
#include "core/names.h"

namespace vexa::modules::entry {
namespace {

// The lengths that C_GetAttributeValue wrote back, attribute by attribute.
std::string ReportedLengths(const CK_ATTRIBUTE *attributes, CK_ULONG count) {
  // Builds text such as "[A[8], B[unavailable]]", where A and B are what AttributeName gives for
  // each type.
  std::string list = "[";
  for (CK_ULONG i = 0; i < count; ++i) {
    if (i != 0) list += ", ";
    const CK_ULONG length = attributes[i].ulValueLen;
    // CK_UNAVAILABLE_INFORMATION is shown as "unavailable" rather than as its number.
    list += AttributeName(attributes[i].type) + '[' +
            (length == CK_UNAVAILABLE_INFORMATION ? "unavailable" : std::to_string(length)) + ']';
  }
  return list + ']';
}

bool AttributeAnswered(CK_RV rv) {
  // These are the results FillAttribute can give for one attribute, so with any of them the
  // lengths have been written back and are worth journaling.
  return rv == CKR_OK || rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID ||
         rv == CKR_BUFFER_TOO_SMALL;
}

}  // namespace

CK_RV CK_CALL CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                           CK_OBJECT_HANDLE_PTR object) {
  // kChangesToken, since a new object may be stored in the token's content.
  return Call(
      "C_CreateObject", Access::kChangesToken,
      [&](CallLine &line) {
        line.Number("session", session).Template("template", attributes, count);
      },
      [&](Module &module) { return module.CreateObject(session, attributes, count, object); },
      [&](CallLine &line, CK_RV rv) {
        // The handle is read only on success.
        if (rv == CKR_OK) line.OutputNumber("object", *object);
      });
}

CK_RV CK_CALL DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  return Call(
      "C_DestroyObject", Access::kChangesToken,
      [&](CallLine &line) { line.Number("session", session).Number("object", object); },
      [&](Module &module) { return module.DestroyObject(session, object); }, NoOutputs);
}

CK_RV CK_CALL GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  return Call(
      "C_GetAttributeValue", Access::kReadsToken,
      [&](CallLine &line) {
        line.Number("session", session)
            .Number("object", object)
            .Template("template", attributes, count, true);
      },
      [&](Module &module) { return module.GetAttributeValue(session, object, attributes, count); },
      [&](CallLine &line, CK_RV rv) {
        // The null check keeps ReportedLengths from reading a null array.
        if (AttributeAnswered(rv) && attributes != nullptr) {
          line.Output("template", ReportedLengths(attributes, count));
        }
      });
}

CK_RV CK_CALL FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes,
                              CK_ULONG count) {
  return Call(
      "C_FindObjectsInit", Access::kReadsToken,
      [&](CallLine &line) {
        line.Number("session", session).Template("template", attributes, count);
      },
      [&](Module &module) { return module.FindObjectsInit(session, attributes, count); },
      NoOutputs);
}

CK_RV CK_CALL FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                          CK_ULONG_PTR found) {
  return Call(
      "C_FindObjects", Access::kReadsToken,
      [&](CallLine &line) { line.Number("session", session).Number("max", max); },
      [&](Module &module) { return module.FindObjects(session, objects, max, found); },
      [&](CallLine &line, CK_RV rv) {
        // Only on success are `found` and the first *found entries of `objects` read.
        if (rv != CKR_OK) return;
        std::string handles = "[";
        for (CK_ULONG i = 0; i < *found; ++i) {
          if (i != 0) handles += ", ";
          handles += std::to_string(objects[i]);
        }
        line.OutputNumber("found", *found).Output("handles", handles + ']');
      });
}

CK_RV CK_CALL FindObjectsFinal(CK_SESSION_HANDLE session) {
  // kReadsToken, like the other find calls.
  return Call(
      "C_FindObjectsFinal", Access::kReadsToken,
      [&](CallLine &line) { line.Number("session", session); },
      [&](Module &module) { return module.FindObjectsFinal(session); }, NoOutputs);
}

}  // namespace vexa::modules::entry
