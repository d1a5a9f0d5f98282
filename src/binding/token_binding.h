// The module-wide binding to the PKCS#11 module, and the two operations that
// make and drop it. All members start zeroed when the library is loaded;
// VEXA_Initialize fills them, VEXA_Finalize drops the function list. Nothing
// here is guarded by a lock: callers serialise VEXA_Initialize,
// VEXA_Finalize and VEXA_Format with everything else.
#pragma once

#include <cstdint>

#include "binding/pkcs11.h"
#include "platform/loader.h"

namespace vexa::binding {

// The personalisation library's entry points (cdecl, 32-bit results).
using PrvInitFunction = int32_t(CK_CALL *)(CK_SLOT_ID slot, void *params);
using PkInitFunction = int32_t(CK_CALL *)(CK_SLOT_ID slot);

inline constexpr CK_ULONG kSlotListCapacity = 8;
// The capacity announced to the module is smaller than the array.
inline constexpr CK_ULONG kAnnouncedSlotCapacity = 6;

struct TokenBinding {
  platform::ModuleHandle module = nullptr;
  platform::Symbol entryPoint = nullptr;
  CK_FUNCTION_LIST *functions = nullptr;
  CK_SLOT_ID slots[kSlotListCapacity] = {};
  PrvInitFunction prvInit = nullptr;
  PkInitFunction pkInit = nullptr;

  bool Bound() const noexcept { return functions != nullptr; }
  CK_SLOT_ID Slot() const noexcept { return slots[0]; }
};

// The one binding of this copy of the library.
TokenBinding &Binding() noexcept;

// VEXA_Initialize: loads the module, takes its function list, initialises it
// and reads the slots that hold a token. Stores the function list address
// through `providerHandle` on success only. Returns 0, -1, -2, -3 or -4.
int32_t Initialize(void **providerHandle) noexcept;

// VEXA_Finalize: finalises and releases the module. Always returns 0; while
// unbound it calls nothing.
int32_t Finalize() noexcept;

}  // namespace vexa::binding
