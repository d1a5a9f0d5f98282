// A PKCS#11 module that hands every call on to another module and notes
// each call the other module refuses, one line a call ("C_Login
// CKR_PIN_INCORRECT"), appended to a journal file. The interoperability
// matrix (interop_matrix.cpp) runs the library on it to tell why an export
// failed.
//
//   VEXA_RECORDED_MODULE   the path of the module that answers
//   VEXA_RECORDER_JOURNAL  the journal file (no journal when unset)
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binding/pkcs11.h"

namespace {

// This X-macro lists the function-list members to forward, and each entry expands to a Forward
// instantiation in C_GetFunctionList. C_GetFunctionList is listed too, but its slot is overwritten
// afterwards.
#define VEXA_RECORDED_FUNCTIONS(X) \
  X(C_Initialize)                  \
  X(C_Finalize)                    \
  X(C_GetInfo)                     \
  X(C_GetFunctionList)             \
  X(C_GetSlotList)                 \
  X(C_GetSlotInfo)                 \
  X(C_GetTokenInfo)                \
  X(C_GetMechanismList)            \
  X(C_GetMechanismInfo)            \
  X(C_InitToken)                   \
  X(C_InitPIN)                     \
  X(C_SetPIN)                      \
  X(C_OpenSession)                 \
  X(C_CloseSession)                \
  X(C_CloseAllSessions)            \
  X(C_GetSessionInfo)              \
  X(C_GetOperationState)           \
  X(C_SetOperationState)           \
  X(C_Login)                       \
  X(C_Logout)                      \
  X(C_CreateObject)                \
  X(C_CopyObject)                  \
  X(C_DestroyObject)               \
  X(C_GetObjectSize)               \
  X(C_GetAttributeValue)           \
  X(C_SetAttributeValue)           \
  X(C_FindObjectsInit)             \
  X(C_FindObjects)                 \
  X(C_FindObjectsFinal)            \
  X(C_EncryptInit)                 \
  X(C_Encrypt)                     \
  X(C_EncryptUpdate)               \
  X(C_EncryptFinal)                \
  X(C_DecryptInit)                 \
  X(C_Decrypt)                     \
  X(C_DecryptUpdate)               \
  X(C_DecryptFinal)                \
  X(C_DigestInit)                  \
  X(C_Digest)                      \
  X(C_DigestUpdate)                \
  X(C_DigestKey)                   \
  X(C_DigestFinal)                 \
  X(C_SignInit)                    \
  X(C_Sign)                        \
  X(C_SignUpdate)                  \
  X(C_SignFinal)                   \
  X(C_SignRecoverInit)             \
  X(C_SignRecover)                 \
  X(C_VerifyInit)                  \
  X(C_Verify)                      \
  X(C_VerifyUpdate)                \
  X(C_VerifyFinal)                 \
  X(C_VerifyRecoverInit)           \
  X(C_VerifyRecover)               \
  X(C_DigestEncryptUpdate)         \
  X(C_DecryptDigestUpdate)         \
  X(C_SignEncryptUpdate)           \
  X(C_DecryptVerifyUpdate)         \
  X(C_GenerateKey)                 \
  X(C_GenerateKeyPair)             \
  X(C_WrapKey)                     \
  X(C_UnwrapKey)                   \
  X(C_DeriveKey)                   \
  X(C_SeedRandom)                  \
  X(C_GenerateRandom)              \
  X(C_GetFunctionStatus)           \
  X(C_CancelFunction)              \
  X(C_WaitForSlotEvent)

// Maps a result to its macro name. A value without a case falls through to nullptr, and Note then
// prints it in hexadecimal.
const char *ResultName(CK_RV rv) {
  switch (rv) {
#define X(name) \
  case name:    \
    return #name;
    X(CKR_CANCEL)
    X(CKR_HOST_MEMORY)
    X(CKR_SLOT_ID_INVALID)
    X(CKR_GENERAL_ERROR)
    X(CKR_FUNCTION_FAILED)
    X(CKR_ARGUMENTS_BAD)
    X(CKR_NO_EVENT)
    X(CKR_NEED_TO_CREATE_THREADS)
    X(CKR_CANT_LOCK)
    X(CKR_ATTRIBUTE_READ_ONLY)
    X(CKR_ATTRIBUTE_SENSITIVE)
    X(CKR_ATTRIBUTE_TYPE_INVALID)
    X(CKR_ATTRIBUTE_VALUE_INVALID)
    X(CKR_DATA_INVALID)
    X(CKR_DATA_LEN_RANGE)
    X(CKR_DEVICE_ERROR)
    X(CKR_DEVICE_MEMORY)
    X(CKR_DEVICE_REMOVED)
    X(CKR_ENCRYPTED_DATA_INVALID)
    X(CKR_ENCRYPTED_DATA_LEN_RANGE)
    X(CKR_FUNCTION_CANCELED)
    X(CKR_FUNCTION_NOT_PARALLEL)
    X(CKR_FUNCTION_NOT_SUPPORTED)
    X(CKR_KEY_HANDLE_INVALID)
    X(CKR_KEY_SIZE_RANGE)
    X(CKR_KEY_TYPE_INCONSISTENT)
    X(CKR_KEY_FUNCTION_NOT_PERMITTED)
    X(CKR_MECHANISM_INVALID)
    X(CKR_MECHANISM_PARAM_INVALID)
    X(CKR_OBJECT_HANDLE_INVALID)
    X(CKR_OPERATION_ACTIVE)
    X(CKR_OPERATION_NOT_INITIALIZED)
    X(CKR_PIN_INCORRECT)
    X(CKR_PIN_INVALID)
    X(CKR_PIN_LEN_RANGE)
    X(CKR_PIN_EXPIRED)
    X(CKR_PIN_LOCKED)
    X(CKR_SESSION_CLOSED)
    X(CKR_SESSION_COUNT)
    X(CKR_SESSION_HANDLE_INVALID)
    X(CKR_SESSION_PARALLEL_NOT_SUPPORTED)
    X(CKR_SESSION_READ_ONLY)
    X(CKR_SESSION_EXISTS)
    X(CKR_SESSION_READ_ONLY_EXISTS)
    X(CKR_SESSION_READ_WRITE_SO_EXISTS)
    X(CKR_SIGNATURE_INVALID)
    X(CKR_SIGNATURE_LEN_RANGE)
    X(CKR_TEMPLATE_INCOMPLETE)
    X(CKR_TEMPLATE_INCONSISTENT)
    X(CKR_TOKEN_NOT_PRESENT)
    X(CKR_TOKEN_NOT_RECOGNIZED)
    X(CKR_TOKEN_WRITE_PROTECTED)
    X(CKR_USER_ALREADY_LOGGED_IN)
    X(CKR_USER_NOT_LOGGED_IN)
    X(CKR_USER_PIN_NOT_INITIALIZED)
    X(CKR_USER_TYPE_INVALID)
    X(CKR_USER_ANOTHER_ALREADY_LOGGED_IN)
    X(CKR_USER_TOO_MANY_TYPES)
    X(CKR_RANDOM_SEED_NOT_SUPPORTED)
    X(CKR_RANDOM_NO_RNG)
    X(CKR_BUFFER_TOO_SMALL)
    X(CKR_SAVED_STATE_INVALID)
    X(CKR_INFORMATION_SENSITIVE)
    X(CKR_STATE_UNSAVEABLE)
    X(CKR_CRYPTOKI_NOT_INITIALIZED)
    X(CKR_CRYPTOKI_ALREADY_INITIALIZED)
    X(CKR_MUTEX_BAD)
    X(CKR_MUTEX_NOT_LOCKED)
#undef X
  }
  return nullptr;
}

// The environment is read on every call, so a journal set after this module was loaded still takes
// effect. Each line is appended with open, write and close, so the Recorder's truncation between
// calls is seen at once.
void Note(const char *function, CK_RV rv) {
  const char *journal = std::getenv("VEXA_RECORDER_JOURNAL");
  if (journal == nullptr) return;
  char line[128];
  const char *name = ResultName(rv);
  const int length = name != nullptr ? std::snprintf(line, sizeof line, "%s %s\n", function, name)
                                     : std::snprintf(line, sizeof line, "%s 0x%lX\n", function, rv);
  // O_APPEND keeps each call's line after those already written, and O_CREAT makes the file with
  // mode 0600 when it is missing.
  const int fd = open(journal, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  if (write(fd, line, static_cast<std::size_t>(length)) < 0) {
    // A journal that cannot be written shows as a missing reason.
  }
  close(fd);
}

// `answering` is the other module's table, filled when this library loads. `recording` is the
// table handed to callers.
CK_FUNCTION_LIST *answering = nullptr;
CK_FUNCTION_LIST recording = {};

// Forwards to the answering module's entry point and notes a refusal.
template <auto Member, typename Function>
struct Forward;

// The specialization takes the argument list from the member's function-pointer type, so one Call
// matches each signature. `name` is one static per member, set in C_GetFunctionList.
template <auto Member, typename... Arguments>
struct Forward<Member, CK_RV (*)(Arguments...)> {
  static inline const char *name = nullptr;
  static CK_RV Call(Arguments... arguments) {
    // `answering` cannot be null here: `recording` is only handed out after C_GetFunctionList has
    // checked it.
    const CK_RV rv = (answering->*Member)(arguments...);
    // Only failures are written, so an empty journal means the module refused nothing during the
    // call.
    if (rv != CKR_OK) Note(name, rv);
    return rv;
  }
};

// The answering module, loaded with this one and released with it.
class Answering {
 public:
  // Runs while this library is being loaded, because `loaded` is a namespace-scope object. If the
  // path is unset or fails to open, `answering` stays null.
  Answering() {
    const char *path = std::getenv("VEXA_RECORDED_MODULE");
    handle_ = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (handle_ == nullptr) return;
    const auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
    // If the entry point is missing or fails, `answering` is left null, and C_GetFunctionList then
    // returns CKR_GENERAL_ERROR.
    if (get == nullptr || get(&answering) != CKR_OK) answering = nullptr;
  }
  // Unloads the answering module when this library's static objects are destroyed.
  ~Answering() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Answering(const Answering &) = delete;
  Answering &operator=(const Answering &) = delete;

 private:
  void *handle_ = nullptr;
};

Answering loaded;

}  // namespace

// The one exported symbol. It refills `recording` on every call and returns CKR_ARGUMENTS_BAD for
// a nullptr `list`.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST **list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  if (answering == nullptr) return CKR_GENERAL_ERROR;
  recording.version = answering->version;
// The name is set before the slot, so every forwarded call can already label its notes.
#define X(function)                                                      \
  Forward<&CK_FUNCTION_LIST::function, CK_##function>::name = #function; \
  recording.function = &Forward<&CK_FUNCTION_LIST::function, CK_##function>::Call;
  VEXA_RECORDED_FUNCTIONS(X)
#undef X
  recording.C_GetFunctionList = &C_GetFunctionList;
  *list = &recording;
  return CKR_OK;
}
