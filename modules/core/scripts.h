// Scripted results: a test tells the module how to answer chosen calls of
// one function (see core/module_control.h).
#pragma once

#include <string>
#include <vector>

#include "binding/pkcs11.h"

namespace vexa::modules {

struct ScriptAction {
  bool scripted = false;
  CK_RV result = CKR_OK;
  // Carry the call out, then answer `result`; otherwise only answer it.
  bool perform = false;
};

class Scripts {
 public:
  // `nth` counts calls of `function` from now, from 1; 0 means every call.
  void Add(const std::string &function, unsigned nth, CK_RV result, bool perform);
  void Clear() { scripts_.clear(); }

  // Counts one call of `function` and says how to answer it. When several
  // scripts apply to the same call, the one scripted last decides; a script
  // for one numbered call is spent once it has applied.
  ScriptAction Next(const char *function);

 private:
  struct Script {
    std::string function;
    unsigned nth;
    unsigned calls;
    CK_RV result;
    bool perform;
  };
  std::vector<Script> scripts_;
};

}  // namespace vexa::modules
