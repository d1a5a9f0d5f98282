/* Uses the installed library as an application would: binds the token,
 * verifies the user PIN of a fresh soft-token store, reads the serial number
 * and a random byte, and unbinds. Prints the serial number; exits 1 on any
 * failure. Written in C to show that the header serves C callers. */
#include <stdio.h>
#include <string.h>
#include <vexa_tk.h>

static int failed(const char *what, int32_t result) {
  fprintf(stderr, "%s returned %d\n", what, (int)result);
  return 1;
}

int main(void) {
  VEXA_HANDLE handle = NULL;
  int32_t result = VEXA_Initialize(&handle);
  if (result != 0) return failed("VEXA_Initialize", result);
  const char *pin = "7305";
  result = VEXA_VerifyPin(NULL, 0, (const uint8_t *)pin, (uint32_t)strlen(pin));
  if (result != 0) return failed("VEXA_VerifyPin", result);
  uint8_t icsn[VEXA_ICSN_SIZE];
  result = VEXA_GetICSN(NULL, icsn);
  if (result != 0) return failed("VEXA_GetICSN", result);
  uint8_t byte;
  result = VEXA_GenerateRandomBytes(NULL, &byte, 1);
  if (result != 0) return failed("VEXA_GenerateRandomBytes", result);
  VEXA_Finalize();
  printf("serial %.*s\n", VEXA_ICSN_SIZE, (const char *)icsn);
  return 0;
}
