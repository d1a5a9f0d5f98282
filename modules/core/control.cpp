// vexa_module_control, the test controls of core/module_control.h. Each
// control runs under the module lock; those that reach the token's content
// are bracketed like the calls that do.
#include <cstring>

#include "core/export.h"
#include "core/module_control.h"
#include "core/module_instance.h"

// Declared with C linkage before the namespace so the definition at the end exports an unmangled
// name that returns the control table.
extern "C" VEXA_MODULE_EXPORT const VexaModuleControl *CK_CALL vexa_module_control(void);

namespace vexa::modules {
namespace {

// Runs `body` under the module lock; no exception leaves it.
template <class Result, class Body>
Result Locked(Result fallback, Body body) noexcept {
  try {
    std::lock_guard<std::mutex> hold(ModuleLock());
    // The lock_guard releases the lock during unwinding, so a throwing body leaves the module
    // unlocked.
    return body(TheModule());
  } catch (...) {
    // Any exception, including one from taking the lock, yields `fallback` instead of escaping
    // across the C boundary.
    return fallback;
  }
}

// As Locked, with the token brought up to date first and its changes kept
// afterwards. The soft token's content exists only while it is initialised.
template <class Result, class Body>
Result WithToken(Result unavailable, Body body) noexcept {
  return Locked(unavailable, [&](Module &module) {
    // When TheFace() reports no available content, the body never runs and no token access is
    // begun.
    if (!module.TheFace().Available()) return unavailable;
    TokenAccess access(module, TokenUse::kChange);
    if (access.Begun() != CKR_OK) return unavailable;
    // The body runs between Begun and End, so its changes fall inside the bracket.
    const Result result = body(module);
    access.End();
    return result;
  });
}

void CK_CALL Reset() {
  Locked(0, [](Module &module) {
    // Locked needs a Result type, so controls with no result return a dummy 0.
    module.Reset();
    return 0;
  });
}

size_t CK_CALL JournalSize() {
  // The explicit size_t is needed because the literal 0 alone would make Result int.
  return Locked<size_t>(0, [](Module &module) { return module.TheJournal().Size(); });
}

// Copies `text` as zero-terminated text into `out`, cut to `room`; returns
// its full length.
size_t CopyText(const std::string &text, char *out, size_t room) {
  if (out != nullptr && room != 0) {
    // Leaves one byte for the terminator: text of 10 characters with room 4 copies 3 characters
    // plus '\0' and returns 10, so a result of room or more means the text was cut.
    const size_t copied = text.size() < room - 1 ? text.size() : room - 1;
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
  }
  // With a null `out` or zero room nothing is written, but the full length is still returned, so a
  // caller can size its buffer first.
  return text.size();
}

size_t CK_CALL JournalEntry(size_t index, char *out, size_t room) {
  return Locked<size_t>(0, [&](Module &module) -> size_t {
    const std::string *entry = module.TheJournal().Entry(index);
    // A missing index returns 0, the same as an empty entry.
    return entry == nullptr ? 0 : CopyText(*entry, out, room);
  });
}

void CK_CALL JournalClear() {
  Locked(0, [](Module &module) {
    module.TheJournal().Clear();
    return 0;
  });
}

void CK_CALL SwitchJournal(int on) {
  Locked(0, [&](Module &module) {
    module.TheJournal().SwitchOn(on != 0);
    return 0;
  });
}

void CK_CALL Script(const char *function, unsigned nth, CK_RV result, int perform) {
  // A null function name is ignored before the lock is taken.
  if (function == nullptr) return;
  Locked(0, [&](Module &module) {
    module.TheScripts().Add(function, nth, result, perform != 0);
    return 0;
  });
}

void CK_CALL ClearScripts() {
  Locked(0, [](Module &module) {
    module.TheScripts().Clear();
    return 0;
  });
}

void CK_CALL SetSlotsWithToken(unsigned count) {
  Locked(0, [&](Module &module) {
    module.SetSlotsWithToken(count);
    return 0;
  });
}

unsigned CK_CALL OpenSessionCount() {
  // 0u makes Result unsigned, matching OpenSessionCount's return type.
  return Locked(0u, [](Module &module) { return module.OpenSessionCount(); });
}

int CK_CALL UserLoggedIn() {
  return Locked(0, [](Module &module) { return module.LoggedIn(); });
}

size_t CK_CALL CountObjects(const CK_ATTRIBUTE *attributes, CK_ULONG count) {
  // Unavailable content gives 0, the same result as no matching objects.
  return WithToken<size_t>(0,
                           [&](Module &module) { return module.CountObjects(attributes, count); });
}

CK_RV CK_CALL AddObject(const CK_ATTRIBUTE *attributes, CK_ULONG count, CK_OBJECT_HANDLE *handle) {
  // Unavailable content is reported as CKR_CRYPTOKI_NOT_INITIALIZED.
  return WithToken<CK_RV>(CKR_CRYPTOKI_NOT_INITIALIZED, [&](Module &module) {
    return module.AddObject(attributes, count, handle);
  });
}

void CK_CALL SetPins(const char *userPin, const char *officerPin) {
  WithToken(0, [&](Module &module) {
    module.SetPins(userPin, officerPin);
    return 0;
  });
}

size_t CK_CALL StoreRefusal(int *reason, char *path, size_t room) {
  return Locked<size_t>(0, [&](Module &module) -> size_t {
    const FileRefusal refusal = module.TheFace().Refusal();
    // The reason is written whether or not the store was refused; the path is copied only on
    // refusal, and 0 is returned otherwise.
    if (reason != nullptr) *reason = refusal.reason;
    return refusal.Refused() ? CopyText(refusal.path, path, room) : 0;
  });
}

// Aggregate initialisation is positional, so this order must follow VexaModuleControl's field
// order.
const VexaModuleControl kControl = {
    Reset,        JournalSize,       JournalEntry,     JournalClear,  Script,
    ClearScripts, SetSlotsWithToken, OpenSessionCount, UserLoggedIn,  CountObjects,
    AddObject,    SetPins,           StoreRefusal,     SwitchJournal,
};

}  // namespace
}  // namespace vexa::modules

extern "C" const VexaModuleControl *CK_CALL vexa_module_control(void) {
  // Returns the address of a namespace-scope constant, valid for as long as the library is loaded.
  return &vexa::modules::kControl;
}
