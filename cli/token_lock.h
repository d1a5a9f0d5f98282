// The lock that serialises the `vexa` commands that change the token: the
// library's callers must not overlap their calls, and two processes that
// write the same label at once could leave two objects under it.
#pragma once

#include <string>

#include "context.h"

namespace vexa::cli {

// The lock file of this user: vexa.lock in $XDG_RUNTIME_DIR, else in
// $XDG_STATE_HOME/vexa_tk, else in ~/.local/state/vexa_tk.
std::string TokenLockPath();

// Holds an exclusive advisory lock (flock) on the lock file while it lives.
// When another command holds it, says so and waits, at most VEXA_LOCK_WAIT
// seconds (default 30), then gives up with an error that says who holds it.
class TokenLock {
 public:
  explicit TokenLock(const Report &report);
  ~TokenLock();
  TokenLock(const TokenLock &) = delete;
  TokenLock &operator=(const TokenLock &) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vexa::cli
