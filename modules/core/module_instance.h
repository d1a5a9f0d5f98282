// The one module of the process and the lock that serialises every entry
// point and every test control.
#pragma once

#include <mutex>

#include "core/module.h"

namespace vexa::modules {

std::mutex &ModuleLock();
Module &TheModule();

// Brackets a call that reaches the token: the face's BeginAccess, then
// EndAccess when the guard ends (also when the body throws).
class TokenAccess {
 public:
  TokenAccess(Module &module, TokenUse use)
      : module_(module), begun_(module.TheFace().BeginAccess(module.TheToken(), use)) {}
  ~TokenAccess() {
    if (begun_ == CKR_OK && !ended_) module_.TheFace().EndAccess(module_.TheToken());
  }
  TokenAccess(const TokenAccess &) = delete;
  TokenAccess &operator=(const TokenAccess &) = delete;

  CK_RV Begun() const { return begun_; }
  // Ends the access; a change that could not be kept gives CKR_DEVICE_ERROR.
  CK_RV End() {
    ended_ = true;
    return module_.TheFace().EndAccess(module_.TheToken());
  }

 private:
  Module &module_;
  CK_RV begun_;
  bool ended_ = false;
};

}  // namespace vexa::modules
