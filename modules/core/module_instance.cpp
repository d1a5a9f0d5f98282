/*
 * Keeps the process's one module and its lock as function-local statics, each built on its first
 * call.
 */
#include "core/module_instance.h"

namespace vexa::modules {

std::mutex &ModuleLock() {
  static std::mutex lock;
  return lock;
}

Module &TheModule() {
  static Module module(ModuleFace());
  return module;
}

}  // namespace vexa::modules
