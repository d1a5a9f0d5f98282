// SoftHSM2 through the library, measured in the same run and the same
// random order as the soft token, with the same calls of the same exports.
//
// The library loads its module by one fixed file name, and in one process
// that name stands for one module only. So SoftHSM2 is driven by a second
// process: this program started again (kSoftHsm2ServerFlag) with a folder on
// LD_LIBRARY_PATH where SoftHSM2 lies under the module's file name, so that
// the library built into it binds SoftHSM2, as the library here binds the
// soft token. SoftHSM2 keeps its token in that folder (SOFTHSM2_CONF); the
// server initialises it with the soft token's PINs through SoftHSM2's own
// C_InitToken and C_InitPIN and sets it up as the soft token's is
// (soft_token.h): the user PIN verified, a 1024-bit key pair, the 956-byte
// container record.
//
// For each timed run of "<name>/softhsm2" this process asks the server for
// that many calls of the operation's library side (token_pairs.h) and takes
// the times the server measured around them: the wall clock and the
// server's CPU time. Started on first use; at exit the server ends and the
// folder goes. Needs SoftHSM2 (Debian package softhsm2) at build time;
// without it Ready() says why not.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vexa::bench {

inline constexpr const char *kSoftHsm2ServerFlag = "--softhsm2-server";

class SoftHsm2 {
 public:
  static SoftHsm2 &Get();

  bool Ready() const { return error_.empty(); }
  const std::string &Error() const { return error_; }

  // Seconds that `calls` calls of the named operation took in the server,
  // or why they could not be made.
  struct Batch {
    std::string error;
    double wall = 0;
    double cpu = 0;
  };
  Batch Run(const std::string &operation, int64_t calls);

  SoftHsm2(const SoftHsm2 &) = delete;
  SoftHsm2 &operator=(const SoftHsm2 &) = delete;

 private:
  SoftHsm2();
  ~SoftHsm2();
  void Start();
  // The server's next line, without its line end; empty when it is gone.
  std::string Reply();

  std::string folder_;
  std::string error_;
  pid_t server_ = -1;
  FILE *requests_ = nullptr;
  FILE *replies_ = nullptr;
};

// The server's side (kSoftHsm2ServerFlag): sets SoftHSM2 up, says "ready" or
// "error <why>", then answers each request "<operation> <calls>" with
// "done <wall seconds> <CPU seconds>" or "error <why>" until its input ends.
// Returns the exit code.
int RunSoftHsm2Server();

}  // namespace vexa::bench
