// What the formatting tests check after a format: the container record, as
// it must read back, and the PINs the token answers to.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "binding/pkcs11.h"
#include "binding/token_binding.h"
#include "vexa_tk.h"

namespace vexa::test {

// The initial container record, written out byte by byte from its layout
// (independently of the library's builder).
inline std::vector<uint8_t> ExpectedContainerRecord() {
  std::vector<uint8_t> record(956, 0);
  const uint8_t magic[] = {0xA4, 0xA3, 0xA2, 0xA1};
  std::copy(std::begin(magic), std::end(magic), record.begin());
  record[140] = 1;
  record[144] = 0xFF;
  record[149] = 0x04;  // 1024 at 148
  record[153] = 0x04;  // 1024 at 152
  record[156] = '0';
  return record;
}

// VEXA_ReadData of "file_CSP" on a bound library; empty when it fails.
inline std::vector<uint8_t> ReadContainerRecord() {
  std::vector<uint8_t> read(VEXA_CSP_CONTAINER_RECORD_SIZE, 0xEE);
  uint32_t length = 0;
  if (VEXA_ReadData(nullptr, "file_CSP", read.data(), &length) != 0) return {};
  read.resize(length);
  return read;
}

// Opens a session on the bound slot, logs in, logs out and closes: the
// login's result.
inline CK_RV LoginOnFreshSession(CK_FUNCTION_LIST &functions, CK_USER_TYPE user, const char *pin) {
  CK_SESSION_HANDLE session = 0;
  if (functions.C_OpenSession(binding::Binding().Slot(), CKF_SERIAL_SESSION | CKF_RW_SESSION,
                              nullptr, nullptr, &session) != CKR_OK) {
    return CKR_GENERAL_ERROR;
  }
  const CK_RV rv =
      functions.C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(pin)),
                        static_cast<CK_ULONG>(std::strlen(pin)));
  if (rv == CKR_OK) functions.C_Logout(session);
  functions.C_CloseSession(session);
  return rv;
}

}  // namespace vexa::test
