/*
 * Two sides of one program talk over a pair of pipes, one text line per message. The client side,
 * the SoftHsm2 singleton, lays out a temporary folder with a token directory, a config file and a
 * symlink to SoftHSM2 under the module's file name. It then spawns this executable with
 * kSoftHsm2ServerFlag, LD_LIBRARY_PATH set to that folder alone, and waits for "ready". The server
 * side, RunSoftHsm2Server, binds the library, initializes a token, binds again and sets the token
 * up as the soft token is. It then answers each request by timing a batch of calls with its own
 * clocks. Run works only while Ready(). The destructor closes the request pipe so the server sees
 * the end of its input and exits, then reaps it.
 */
#include "softhsm2.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "binding/pkcs11.h"
#include "soft_token.h"
#include "token_pairs.h"
#include "vexa_tk.h"

extern char **environ;

namespace vexa::bench {

namespace {

namespace fs = std::filesystem;

// Used only by InitialiseToken, for C_InitToken and the security officer's login.
constexpr const char *kOfficerPin = "806427";
constexpr CK_FLAGS kSessionFlags = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// The PKCS#11 prototypes take non-const CK_UTF8CHAR pointers, so string literals are cast to fit
// them.
CK_UTF8CHAR *Utf8(const char *text) {
  return reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(text));
}
CK_ULONG Length(const char *text) { return static_cast<CK_ULONG>(std::strlen(text)); }

// Initialises the token of `slot` with the soft token's PINs, through the
// module's own calls: C_InitToken, then the officer's C_InitPIN.
bool InitialiseToken(CK_FUNCTION_LIST &f, CK_SLOT_ID slot) {
  // PKCS#11 token labels are 32 bytes padded with blanks and carry no NUL.
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof label);
  std::memcpy(label, "vexa bench", 10);
  if (f.C_InitToken(slot, Utf8(kOfficerPin), Length(kOfficerPin), label) != CKR_OK) return false;
  CK_SESSION_HANDLE session = 0;
  if (f.C_OpenSession(slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) return false;
  // The && short-circuits, so C_InitPIN is made only after the officer's login succeeds; the
  // session is closed either way.
  const bool done = f.C_Login(session, CKU_SO, Utf8(kOfficerPin), Length(kOfficerPin)) == CKR_OK &&
                    f.C_InitPIN(session, Utf8(kUserPin), Length(kUserPin)) == CKR_OK;
  f.C_CloseSession(session);
  return done;
}

// VEXA_Initialize, and the check that the module it bound is SoftHSM2.
std::string BindSoftHsm2(CK_FUNCTION_LIST *&functions) {
  VEXA_HANDLE handle = nullptr;
  if (VEXA_Initialize(&handle) != 0) return "VEXA_Initialize on SoftHSM2 failed";
  functions = static_cast<CK_FUNCTION_LIST *>(handle);
  CK_INFO info;
  const std::string softHsm = "SoftHSM";
  // manufacturerID is 32 blank-padded bytes with no NUL, so only its first 7 bytes are compared
  // with "SoftHSM".
  if (functions->C_GetInfo(&info) != CKR_OK ||
      std::memcmp(info.manufacturerID, softHsm.data(), softHsm.size()) != 0) {
    return "the library did not bind SoftHSM2";
  }
  return {};
}

// The server's token, set up as the soft token's is.
std::string SetUpSoftHsm2() {
  CK_FUNCTION_LIST *functions = nullptr;
  if (std::string problem = BindSoftHsm2(functions); !problem.empty()) return problem;
  // The first slot with a token, as the library takes it: SoftHSM2's fresh
  // one. SoftHSM2 moves a token it initialises to another slot, so the
  // library binds again afterwards.
  CK_SLOT_ID slot = 0;
  // Room for one slot only; per PKCS#11, a module listing more tokenful slots fails the call, and
  // the set-up with it.
  CK_ULONG count = 1;
  if (functions->C_GetSlotList(CK_TRUE, &slot, &count) != CKR_OK || count == 0 ||
      !InitialiseToken(*functions, slot)) {
    return "cannot initialise a SoftHSM2 token";
  }
  VEXA_Finalize();
  if (std::string problem = BindSoftHsm2(functions); !problem.empty()) return problem;
  const auto *pin = reinterpret_cast<const uint8_t *>(kUserPin);
  if (VEXA_VerifyPin(nullptr, 0, pin, static_cast<uint32_t>(std::strlen(kUserPin))) != 0) {
    return "VEXA_VerifyPin on SoftHSM2 failed";
  }
  if (VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, kTokenKeyBits) != 0) {
    return "VEXA_GenerateKeyPair on SoftHSM2 failed";
  }
  const std::vector<uint8_t> record = FirstRecord();
  if (VEXA_WriteData(nullptr, kRecordLabel, record.data(), kRecordSize) != 0) {
    return "VEXA_WriteData on SoftHSM2 failed";
  }
  return {};
}

// Whole and nanosecond parts folded into seconds: 2 s and 500000000 ns give 2.5.
double Seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The answer to one request.
std::string Serve(const std::string &request) {
  std::istringstream in(request);
  std::string name;
  int64_t calls = 0;
  // "Sign20 1000" gives name Sign20 and 1000 calls; a missing or negative count is refused, and
  // anything after the count is ignored.
  if (!(in >> name >> calls) || calls < 0) return "error malformed request";
  for (const TokenPair &operation : TokenOperations()) {
    // Operations without a SoftHSM2 side are passed over, so asking for Encrypt64 ends in "no such
    // operation".
    if (operation.name != name || !operation.onSoftHsm2) continue;
    // Both clocks start after the lookup, so only the calls are timed; CLOCK_PROCESS_CPUTIME_ID
    // counts this server's CPU time, not the client's.
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int64_t i = 0; i < calls; ++i) {
      if (!operation.vexa()) return "error the call failed on SoftHSM2";
    }
    std::ostringstream out;
    // 17 significant digits let the client's >> read back the same double.
    out.precision(17);
    out << "done " << Seconds(CLOCK_MONOTONIC) - wall << ' '
        << Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    return out.str();
  }
  return "error no such operation on SoftHSM2: " + name;
}

}  // namespace

int RunSoftHsm2Server() {
  // Replies go to the standard output as it was; anything else written
  // there goes to the standard error instead.
  FILE *replies = fdopen(dup(STDOUT_FILENO), "w");
  // Done before SetUpSoftHsm2, so anything printed during set-up already goes to the standard
  // error and never lands between replies.
  if (replies == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  const std::string problem = SetUpSoftHsm2();
  // The first line is always "ready" or "error ...", which Start reads before any request is sent.
  std::fprintf(replies, "%s\n", problem.empty() ? "ready" : ("error " + problem).c_str());
  std::fflush(replies);
  std::string request;
  // Input is read byte by byte until EOF; text after the last newline never forms a request.
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c != '\n') {
      request += static_cast<char>(c);
      continue;
    }
    // Once set-up has failed, every request is answered "error not set up" instead of being run.
    std::fprintf(replies, "%s\n", problem.empty() ? Serve(request).c_str() : "error not set up");
    std::fflush(replies);
    request.clear();
  }
  VEXA_Finalize();
  std::fclose(replies);
  return 0;
}

SoftHsm2 &SoftHsm2::Get() {
  static SoftHsm2 token;
  return token;
}

// Without the build-time path, only the reason is recorded; Start never runs and Run returns that
// reason.
SoftHsm2::SoftHsm2() {
#ifdef VEXA_BENCH_SOFTHSM2_MODULE
  Start();
#else
  error_ = "SoftHSM2 was not found at build time (Debian package softhsm2)";
#endif
}

SoftHsm2::~SoftHsm2() {
  // The end of its input ends the server.
  if (requests_ != nullptr) std::fclose(requests_);
  if (replies_ != nullptr) std::fclose(replies_);
  // server_ is positive only after a successful spawn; a failed spawn resets it to -1.
  if (server_ > 0) waitpid(server_, nullptr, 0);
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

void SoftHsm2::Start() {
#ifdef VEXA_BENCH_SOFTHSM2_MODULE
  std::string pattern = (fs::temp_directory_path() / "vexa_bench_softhsm2_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "cannot make a folder for SoftHSM2";
    return;
  }
  folder_ = pattern;
  const fs::path folder = folder_;
  std::error_code failed;
  // The error_code overloads report into `failed` instead of throwing; the symlink is attempted
  // only if the token directory was made.
  fs::create_directory(folder / "tokens", failed);
  if (!failed) {
    fs::create_symlink(VEXA_BENCH_SOFTHSM2_MODULE, folder / VEXA_PKCS11_MODULE_FILE, failed);
  }
  std::ofstream(folder / "softhsm2.conf")
      << "directories.tokendir = " << (folder / "tokens").string()
      << "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
  if (failed) {
    error_ = "cannot lay out SoftHSM2's folder: " + failed.message();
    return;
  }

  // This program again, with SoftHSM2 first on the library's search path.
  std::vector<std::string> environment = {
      "LD_LIBRARY_PATH=" + folder_,
      "SOFTHSM2_CONF=" + (folder / "softhsm2.conf").string(),
  };
  // Every other variable is copied unchanged; the two set above are dropped here, so the child
  // sees exactly one of each.
  for (char **entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0 &&
        std::strncmp(*entry, "SOFTHSM2_CONF=", 14) != 0) {
      environment.emplace_back(*entry);
    }
  }
  std::vector<char *> envp;
  // envp points into the strings of `environment`, which must stay alive until posix_spawn has
  // returned.
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // /proc/self/exe names this executable however it was started, so the child runs the same
  // binary.
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string flag = kSoftHsm2ServerFlag;
  char *argv[] = {program.data(), flag.data(), nullptr};

  int toServer[2];
  int fromServer[2];
  // O_CLOEXEC keeps the parent's ends out of the child. Descriptors made by dup2 lose the flag, so
  // the child keeps only stdin and stdout. If the child inherited the request pipe's write end, it
  // would never see the end of its input.
  if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(fromServer, O_CLOEXEC) != 0) {
    error_ = "cannot make the pipes to the SoftHSM2 server";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
  const int spawned = posix_spawn(&server_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so a dead server shows up as EOF on replies_ rather than a
  // read that blocks.
  close(toServer[0]);
  close(fromServer[1]);
  // The streams are opened even when the spawn failed, so the destructor closes both pipes.
  requests_ = fdopen(toServer[1], "w");
  replies_ = fdopen(fromServer[0], "r");
  if (spawned != 0) {
    server_ = -1;
    error_ = "cannot start the SoftHSM2 server";
    return;
  }
  // A server that ends early must not end this program with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Blocks until the server's first line; an empty line means it ended before answering.
  const std::string first = Reply();
  if (first != "ready") error_ = first.empty() ? "the SoftHSM2 server ended" : first;
#endif
}

std::string SoftHsm2::Reply() {
  std::string line;
  // Stops at the newline or EOF; EOF before any byte gives an empty line.
  for (int c = std::fgetc(replies_); c != EOF && c != '\n'; c = std::fgetc(replies_)) {
    line += static_cast<char>(c);
  }
  return line;
}

SoftHsm2::Batch SoftHsm2::Run(const std::string &operation, int64_t calls) {
  Batch batch;
  if (!Ready()) {
    batch.error = error_;
    return batch;
  }
  // The flush is needed: without it the request could sit in the buffer while Reply blocks waiting
  // for the answer.
  std::fprintf(requests_, "%s %lld\n", operation.c_str(), static_cast<long long>(calls));
  std::fflush(requests_);
  std::istringstream reply(Reply());
  std::string word;
  reply >> word;
  // "done 0.12 0.11" gives wall 0.12 and cpu 0.11; any other line becomes the error as it stands.
  if (word != "done" || !(reply >> batch.wall >> batch.cpu)) {
    batch.error = reply.str().empty() ? "the SoftHSM2 server ended" : reply.str();
  }
  return batch;
}

}  // namespace vexa::bench
