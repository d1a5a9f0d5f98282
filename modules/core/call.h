// How every entry point runs: under the module lock, journaled (when the
// journal is on), with the scripted result applied, and with no exception
// leaving it.
#pragma once

#include <new>
#include <optional>
#include <string>

#include "core/journal.h"
#include "core/module_instance.h"

namespace vexa::modules {

enum class Access {
  kAlways,  // C_Initialize
  // Needs C_Initialize, not the token's content: slots, mechanisms, this
  // process's sessions and login, random bytes.
  kInitialized,
  kReadsToken,    // reads the token's content and never changes it
  kChangesToken,  // may change the token's content
};

template <class Body>
CK_RV Perform(Module &module, Access access, Body &body) {
  if (access != Access::kAlways && !module.Initialized()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (access == Access::kAlways || access == Access::kInitialized) return body(module);
  TokenAccess token(module, access == Access::kReadsToken ? TokenUse::kRead : TokenUse::kChange);
  if (token.Begun() != CKR_OK) return token.Begun();
  const CK_RV rv = body(module);
  const CK_RV ended = token.End();
  return ended != CKR_OK ? ended : rv;
}

// `describe` adds the arguments to the journal line before the call;
// `report` adds the outputs after it, given the call's own result. A call
// scripted not to be performed reports nothing. With the journal off
// neither runs: no line is built.
template <class Describe, class Body, class Report>
CK_RV Call(const char *function, Access access, Describe describe, Body body,
           Report report) noexcept {
  try {
    std::lock_guard<std::mutex> hold(ModuleLock());
    Module &module = TheModule();
    std::optional<CallLine> line;
    if (module.TheJournal().On()) {
      line.emplace(function);
      describe(*line);
    }
    const ScriptAction script = module.TheScripts().Next(function);
    CK_RV rv = script.result;
    if (!script.scripted || script.perform) {
      const CK_RV performed = Perform(module, access, body);
      if (line) report(*line, performed);
      if (!script.scripted) rv = performed;
    }
    if (line) module.TheJournal().Add(line->Finish(rv));
    return rv;
  } catch (const std::bad_alloc &) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

inline void NoOutputs(CallLine &, CK_RV) {}

}  // namespace vexa::modules
