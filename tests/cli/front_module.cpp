// A PKCS#11 module for the CLI tests that stands in front of the soft token
// and changes two things about it:
//
// - Every user login costs a try, as on modules that count each refused
//   login: a user PIN shorter than the soft token's shortest (an empty PIN
//   among them) reaches the soft token as a wrong PIN of a valid length,
//   which its retry counter counts, instead of being refused uncounted.
//   Each user login is written as one line, "user LENGTH RESULT", to the
//   file named by VEXA_TEST_LOGIN_LOG (when set).
// - VEXA_TEST_REFUSE lists calls to refuse with CKR_DEVICE_ERROR, without
//   passing them on: "C_CreateObject:1,C_Login:2" refuses the first
//   C_CreateObject and the second C_Login of the process, "C_CreateObject:*"
//   every one. C_CreateObject, C_InitToken and C_Login can be refused.
//
// Everything else goes to the soft token unchanged.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/pkcs11.h"

namespace {

// The soft token's shortest PIN.
constexpr CK_ULONG kShortestPin = 4;
// A PIN of a valid length that is no token's PIN in the tests.
CK_UTF8CHAR kWrongPin[] = {'n', 'o', '-', 'p', 'i', 'n', '-', 'g', 'i', 'v', 'e', 'n'};

CK_FUNCTION_LIST frontFunctions;
CK_FUNCTION_LIST_PTR innerFunctions = nullptr;

// Whether the `nth` call of `function` in this process is to be refused.
bool Refused(const std::string &function, unsigned long nth) {
  const char *list = std::getenv("VEXA_TEST_REFUSE");
  if (list == nullptr) return false;
  const std::string refusals = std::string(",") + list + ",";
  return refusals.find("," + function + ":*,") != std::string::npos ||
         refusals.find("," + function + ":" + std::to_string(nth) + ",") != std::string::npos;
}

void RecordLogin(CK_ULONG length, CK_RV rv) {
  const char *path = std::getenv("VEXA_TEST_LOGIN_LOG");
  if (path == nullptr) return;
  if (std::FILE *log = std::fopen(path, "a")) {
    std::fprintf(log, "user %lu 0x%lX\n", length, rv);
    std::fclose(log);
  }
}

CK_RV CK_CALL Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                    CK_ULONG length) {
  static unsigned long calls = 0;
  if (Refused("C_Login", ++calls)) return CKR_DEVICE_ERROR;
  if (user != CKU_USER) return innerFunctions->C_Login(session, user, pin, length);
  const CK_RV rv = length < kShortestPin
                       ? innerFunctions->C_Login(session, user, kWrongPin, sizeof kWrongPin)
                       : innerFunctions->C_Login(session, user, pin, length);
  RecordLogin(length, rv);
  return rv;
}

CK_RV CK_CALL CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                           CK_OBJECT_HANDLE_PTR object) {
  static unsigned long calls = 0;
  if (Refused("C_CreateObject", ++calls)) return CKR_DEVICE_ERROR;
  return innerFunctions->C_CreateObject(session, attributes, count, object);
}

CK_RV CK_CALL InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length,
                        CK_UTF8CHAR_PTR label) {
  static unsigned long calls = 0;
  if (Refused("C_InitToken", ++calls)) return CKR_DEVICE_ERROR;
  return innerFunctions->C_InitToken(slot, pin, length, label);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(
    CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  if (innerFunctions == nullptr) {
    void *module = dlopen(VEXA_FRONTED_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto get = module ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"))
                      : nullptr;
    CK_FUNCTION_LIST_PTR inner = nullptr;
    if (get == nullptr || get(&inner) != CKR_OK || inner == nullptr) return CKR_GENERAL_ERROR;
    frontFunctions = *inner;
    frontFunctions.C_Login = Login;
    frontFunctions.C_CreateObject = CreateObject;
    frontFunctions.C_InitToken = InitToken;
    innerFunctions = inner;
  }
  *list = &frontFunctions;
  return CKR_OK;
}
