/*
 * Holds the library's single TokenBinding and drives its set-up and teardown. Initialize proceeds
 * in order: load the module, take its function list, call C_Initialize, then read the slot list
 * twice. Each failing step traces the failed call and returns its own negative code. Failures from
 * C_Initialize onward return with the function list still stored, so Bound() stays true. The
 * provider handle is written only after every step succeeds. Finalize finalises and releases the
 * module when bound.
 */
#include "binding/token_binding.h"

#include "binding/trace.h"

namespace vexa::binding {

namespace {

TokenBinding instance;

// Returned both when the module does not load and when it yields no function list.
constexpr int32_t kLoadFailed = -1;
constexpr int32_t kInitializeFailed = -2;
constexpr int32_t kFirstSlotListFailed = -3;
constexpr int32_t kSecondSlotListFailed = -4;

// Step 3: the function list. A module without C_GetFunctionList, or one
// whose C_GetFunctionList yields no list, cannot be driven at all: it is
// released and the library stays unbound.
bool TakeFunctionList(TokenBinding &binding) noexcept {
  binding.entryPoint = platform::FindSymbol(binding.module, "C_GetFunctionList");
  CK_FUNCTION_LIST *functions = nullptr;
  if (binding.entryPoint != nullptr) {
    reinterpret_cast<CK_C_GetFunctionList>(binding.entryPoint)(&functions);
  }
  if (functions == nullptr) {
    platform::ReleaseModule(binding.module);
    binding.module = nullptr;
    return false;
  }
  binding.functions = functions;
  return true;
}

}  // namespace

TokenBinding &Binding() noexcept { return instance; }

int32_t Initialize(void **providerHandle) noexcept {
  TraceLine("======>VEXA_Initialize starting");
  TokenBinding &binding = Binding();

  binding.module = platform::LoadModule(VEXA_PKCS11_MODULE_FILE);
  if (binding.module == nullptr) {
    TraceFailedCall("LoadLibrary");
    return kLoadFailed;
  }

  if (!TakeFunctionList(binding)) {
    TraceFailedCall("C_GetFunctionList");
    return kLoadFailed;
  }
  CK_FUNCTION_LIST &functions = *binding.functions;

  CK_RV rv = functions.C_Initialize(nullptr);
  // A module already initialised in this process is taken as a success.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    TraceFailedCall("C_Initialize", rv);
    return kInitializeFailed;
  }

  // The module may write at most 6 slot IDs into the 8-element array. It returns the number of
  // slots holding a token in `count`.
  CK_ULONG count = kAnnouncedSlotCapacity;
  rv = functions.C_GetSlotList(CK_TRUE, binding.slots, &count);
  // A CKR_OK with no token present also fails, as -3.
  if (rv != CKR_OK || count == 0) {
    TraceFailedCall("C_GetSlotList", rv);
    return kFirstSlotListFailed;
  }

  // This second read offers as capacity the count returned by the first.
  rv = functions.C_GetSlotList(CK_TRUE, binding.slots, &count);
  if (rv != CKR_OK || count == 0) {
    TraceFailedCall("C_GetSlotList 2", rv);
    return kSecondSlotListFailed;
  }

  *providerHandle = binding.functions;
  TraceLine("======>VEXA_Initialize succeed");
  return 0;
}

int32_t Finalize() noexcept {
  TokenBinding &binding = Binding();
  if (!binding.Bound()) return 0;
  binding.functions->C_Finalize(nullptr);
  // Clearing the list makes Bound() false. The module handle field itself is left as it was.
  binding.functions = nullptr;
  platform::ReleaseModule(binding.module);
  return 0;
}

}  // namespace vexa::binding
