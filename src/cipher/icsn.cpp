/*
 * Reads the token's serial number from the bound module's token information without opening a
 * session, and copies the fixed-size field to the caller.
 */
#include "cipher/icsn.h"

#include <cstring>

#include "binding/token_binding.h"
#include "vexa_tk.h"

namespace vexa::cipher {

namespace {

constexpr int32_t kGetTokenInfoFailed = -56;

// Ties the copy length to the size of the caller's ICSN buffer.
static_assert(sizeof(CK_TOKEN_INFO{}.serialNumber) == VEXA_ICSN_SIZE);

}  // namespace

int32_t GetIcsn(uint8_t *icsn) noexcept {
  binding::TokenBinding &binding = binding::Binding();
  if (!binding.Bound()) return kGetTokenInfoFailed;

  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  if (binding.functions->C_GetTokenInfo(binding.Slot(), &info) != CKR_OK) {
    return kGetTokenInfoFailed;
  }
  std::memcpy(icsn, info.serialNumber, sizeof info.serialNumber);
  return 0;
}

}  // namespace vexa::cipher
