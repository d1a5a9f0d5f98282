// A PKCS#11 module for the CLI tests that stands in front of the soft token
// and charges every user login a try, as modules that count each refused
// login do: a user PIN shorter than the soft token's shortest (an empty PIN
// among them) reaches the soft token as a wrong PIN of a valid length, which
// its retry counter counts, instead of being refused without a count.
//
// Every user login is also written as one line, "user LENGTH RESULT", to the
// file named by VEXA_TEST_LOGIN_LOG (when set), so that a test can count the
// logins a command makes. Everything else goes to the soft token unchanged.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "binding/pkcs11.h"

namespace {

// The soft token's shortest PIN.
constexpr CK_ULONG kShortestPin = 4;
// A PIN of a valid length that is no token's PIN in the tests.
CK_UTF8CHAR kWrongPin[] = {'n', 'o', '-', 'p', 'i', 'n', '-', 'g', 'i', 'v', 'e', 'n'};

CK_FUNCTION_LIST g_functions;
CK_C_Login g_login = nullptr;

void Record(CK_ULONG length, CK_RV rv) {
  const char *path = std::getenv("VEXA_TEST_LOGIN_LOG");
  if (path == nullptr) return;
  if (std::FILE *log = std::fopen(path, "a")) {
    std::fprintf(log, "user %lu 0x%lX\n", length, rv);
    std::fclose(log);
  }
}

CK_RV CK_CALL CountedLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                           CK_ULONG length) {
  if (user != CKU_USER) return g_login(session, user, pin, length);
  const CK_RV rv = length < kShortestPin ? g_login(session, user, kWrongPin, sizeof kWrongPin)
                                         : g_login(session, user, pin, length);
  Record(length, rv);
  return rv;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(
    CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  if (g_login == nullptr) {
    void *module = dlopen(VEXA_COUNTED_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto get = module ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"))
                      : nullptr;
    CK_FUNCTION_LIST_PTR inner = nullptr;
    if (get == nullptr || get(&inner) != CKR_OK || inner == nullptr) return CKR_GENERAL_ERROR;
    g_functions = *inner;
    g_login = inner->C_Login;
    g_functions.C_Login = CountedLogin;
  }
  *list = &g_functions;
  return CKR_OK;
}
