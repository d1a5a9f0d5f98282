/*
 * Keeps scripted answers by function name; Next counts a call on every matching script, lets the
 * last one that applies decide, then drops spent numbered scripts.
 */
#include "core/scripts.h"

namespace vexa::modules {

void Scripts::Add(const std::string &function, unsigned nth, CK_RV result, bool perform) {
  scripts_.push_back({function, nth, 0, result, perform});
}

ScriptAction Scripts::Next(const char *function) {
  ScriptAction action;
  for (Script &script : scripts_) {
    if (script.function != function) continue;
    ++script.calls;
    // With nth 2, the first call counts 1 and stays unscripted; the second call counts 2, applies,
    // and the script is erased below.
    if (script.nth == 0 || script.nth == script.calls) {
      action = {true, script.result, script.perform};
    }
  }
  std::erase_if(scripts_,
                [](const Script &script) { return script.nth != 0 && script.calls >= script.nth; });
  return action;
}

}  // namespace vexa::modules
