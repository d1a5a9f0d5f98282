// The soft token's login on its own, through its function list: what the
// first login of a process costs (the PIN's key derived with the module's
// own iteration figure, the try put on the store and the reset written),
// what a repeated login with the same PIN costs once the login cache holds
// it, what a call that reads the token costs (the check that no other
// process replaced the store) and what a call about the session alone
// costs. The store is a fresh one in a folder of its own, with
// VEXA_SOFTTOKEN_KDF_ITERATIONS unset.
//
//   vexa_login_bench [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "binding/pkcs11.h"

namespace {

constexpr char kUserPin[] = "7305";

class Module {
 public:
  Module() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vexa_login_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    setenv("VEXA_SOFTTOKEN_DIR", folder_.c_str(), 1);
    unsetenv("VEXA_SOFTTOKEN_KDF_ITERATIONS");
    handle_ = dlopen(VEXA_BENCH_SOFTTOKEN, RTLD_NOW | RTLD_LOCAL);
    auto list = handle_ != nullptr
                    ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"))
                    : nullptr;
    if (list == nullptr || list(&functions_) != CKR_OK ||
        functions_->C_Initialize(nullptr) != CKR_OK) {
      functions_ = nullptr;
    }
  }
  ~Module() {
    if (functions_ != nullptr) functions_->C_Finalize(nullptr);
    if (handle_ != nullptr) dlclose(handle_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;

  CK_FUNCTION_LIST *F() const { return functions_; }
  const std::string &Folder() const { return folder_; }

 private:
  std::string folder_;
  void *handle_ = nullptr;
  CK_FUNCTION_LIST *functions_ = nullptr;
};

Module &TheModule() {
  static Module module;
  return module;
}

CK_RV Login(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE session) {
  CK_UTF8CHAR pin[sizeof kUserPin - 1];
  for (std::size_t i = 0; i < sizeof pin; ++i) pin[i] = static_cast<CK_UTF8CHAR>(kUserPin[i]);
  return f->C_Login(session, CKU_USER, pin, sizeof pin);
}

// A session of a module initialised afresh, as a new process has it.
bool FreshSession(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE &session) {
  return f->C_Finalize(nullptr) == CKR_OK && f->C_Initialize(nullptr) == CKR_OK &&
         f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) ==
             CKR_OK;
}

void FirstLogin(benchmark::State &state) {
  CK_FUNCTION_LIST *f = TheModule().F();
  if (f == nullptr) return state.SkipWithError("the soft token did not initialise");
  for (auto _ : state) {
    state.PauseTiming();
    CK_SESSION_HANDLE session = 0;
    if (!FreshSession(f, session)) return state.SkipWithError("no session");
    state.ResumeTiming();
    const CK_RV rv = Login(f, session);
    state.PauseTiming();
    if (rv != CKR_OK || f->C_CloseSession(session) != CKR_OK) {
      return state.SkipWithError("the login failed");
    }
    state.ResumeTiming();
  }
}
BENCHMARK(FirstLogin)->Unit(benchmark::kMillisecond)->UseRealTime();

void RepeatedLogin(benchmark::State &state) {
  CK_FUNCTION_LIST *f = TheModule().F();
  CK_SESSION_HANDLE session = 0;
  if (f == nullptr || !FreshSession(f, session) || Login(f, session) != CKR_OK ||
      f->C_Logout(session) != CKR_OK) {
    return state.SkipWithError("no first login");
  }
  for (auto _ : state) {
    if (Login(f, session) != CKR_OK || f->C_Logout(session) != CKR_OK) {
      return state.SkipWithError("the login failed");
    }
  }
  f->C_CloseSession(session);
}
BENCHMARK(RepeatedLogin)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Times `call(f, session)` on a session of a module initialised afresh.
template <class Call>
void TimeCall(benchmark::State &state, Call call) {
  CK_FUNCTION_LIST *f = TheModule().F();
  CK_SESSION_HANDLE session = 0;
  if (f == nullptr || !FreshSession(f, session)) return state.SkipWithError("no session");
  for (auto _ : state) {
    if (call(f, session) != CKR_OK) return state.SkipWithError("failed");
  }
  f->C_CloseSession(session);
}

// One call that reads the token: the look at the store's identity (one
// stat), no lock, no read, since no other process replaced it.
void ReadingCall(benchmark::State &state) {
  CK_TOKEN_INFO info;
  TimeCall(state,
           [&](CK_FUNCTION_LIST *f, CK_SESSION_HANDLE) { return f->C_GetTokenInfo(0, &info); });
}
BENCHMARK(ReadingCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One call about this process's session alone: the store is not looked at.
void SessionCall(benchmark::State &state) {
  CK_SESSION_INFO info;
  TimeCall(state, [&](CK_FUNCTION_LIST *f, CK_SESSION_HANDLE session) {
    return f->C_GetSessionInfo(session, &info);
  });
}
BENCHMARK(SessionCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("store folder", TheModule().Folder());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
