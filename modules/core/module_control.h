/* Test controls of the stand-in PKCS#11 modules (the scriptable test module
 * and the soft token). A test loads the module by its file name, exactly as
 * the library does, and looks up the symbol "vexa_module_control" in the
 * same loaded module:
 *
 *   auto get = (VexaModuleControlFunction)FindSymbol(module, "vexa_module_control");
 *   const VexaModuleControl *control = get();
 *
 * Call journal. While the journal is on (SwitchJournal; the test module's
 * is on by default, the soft token's off), every call through the function
 * list is recorded as one text line, written when the call returns:
 *
 *   Name(arg, arg, ...) = RESULT
 *
 * RESULT is the symbolic CKR_ name of the value returned (or 0x%lX when it
 * has none). Arguments are "key=value" pairs in the order of the standard's
 * parameters, separated by ", ". Values:
 *   - slots, sessions, object handles, counts and lengths: decimal;
 *   - flags: 0x%lX;
 *   - user types: CKU_USER, CKU_SO (or decimal);
 *   - mechanisms: mechanism=NAME where NAME is CKM_RSA_PKCS_KEY_PAIR_GEN,
 *     CKM_RSA_PKCS, CKM_RSA_X_509 or 0x%lX, then param[len]=null|<bytes>;
 *   - byte strings (PINs, data, labels, IDs): name[len]=VALUE where VALUE is
 *     null for a null pointer, "text" in double quotes when every byte is
 *     printable ASCII other than '"' and '\\' (an empty string gives ""),
 *     otherwise 0x followed by lowercase hex;
 *   - output buffers: name=buf (or null) followed by the room as room=N where
 *     the call takes one (for example C_Sign(session=1, data[20]=..., signature=buf, room=128));
 *   - templates: template=[ATTR[len]=VALUE, ...] with ATTR the CKA_ name (or
 *     0x%lX), and VALUE decimal for CKA_CLASS, CKA_KEY_TYPE, CKA_MODULUS_BITS,
 *     CKA_VALUE_LEN and CKA_CERTIFICATE_TYPE when len is sizeof(CK_ULONG),
 *     true/false for one-byte boolean attributes, otherwise a byte string as
 *     above; for C_GetAttributeValue the request shows VALUE as buf or null.
 *     C_GenerateKeyPair shows public=[...], private=[...].
 * Outputs that matter to callers follow the result after " -> ", for example
 *   C_FindObjects(session=1, max=10) = CKR_OK -> found=1, handles=[3]
 *   C_GetSlotList(present=true, list=buf, count=6) = CKR_OK -> count=1
 *   C_OpenSession(slot=0, flags=0x6, app=null, notify=null) = CKR_OK -> session=1
 *
 * Scripted results. Script(function, nth, result, perform):
 *   - nth counts calls of that function from the moment of scripting, from 1;
 *     nth 0 means every call from now on;
 *   - perform 0: the call does nothing and returns `result`;
 *   - perform 1: the call is carried out, then `result` is returned instead of
 *     the real result (for example C_Initialize answering 0x191, or C_Login
 *     answering 0x100 after logging in).
 * The journal records the result that was returned.
 */
#ifndef VEXA_MODULES_MODULE_CONTROL_H
#define VEXA_MODULES_MODULE_CONTROL_H

#include <stddef.h>

#include "binding/pkcs11.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why the soft token refused its store folder or a file in it at
 * C_Initialize (StoreRefusal). */
#define VEXA_STORE_NOT_REFUSED 0
#define VEXA_STORE_NOT_OWNED 1     /* owned by another user than the one running the module */
#define VEXA_STORE_WRITABLE 2      /* group or others can write it */
#define VEXA_STORE_SYMBOLIC_LINK 3 /* a symbolic link, which the module never follows */
#define VEXA_STORE_HARD_LINKED 4   /* a file that has another name too */
#define VEXA_STORE_WRONG_TYPE 5    /* the folder is no folder, or a file no regular file */

typedef struct VexaModuleControl {
  /* Back to the start state: no sessions, nobody logged in, not initialised,
   * every script and the journal cleared (and the journal switched back to
   * the module's default, see SwitchJournal), one slot with a token, and
   * (test module only) an empty token with the default PINs. */
  void(CK_CALL *Reset)(void);

  size_t(CK_CALL *JournalSize)(void);
  /* Copies entry `index` as zero-terminated text into `out` (cut to `room`);
   * returns the entry's full length without the terminator, or 0 when there
   * is no such entry. */
  size_t(CK_CALL *JournalEntry)(size_t index, char *out, size_t room);
  void(CK_CALL *JournalClear)(void);

  void(CK_CALL *Script)(const char *function, unsigned nth, CK_RV result, int perform);
  void(CK_CALL *ClearScripts)(void);

  /* C_GetSlotList(CK_TRUE, ...) reports this many slots with a token
   * (0 to 16); the token is in the first. */
  void(CK_CALL *SetSlotsWithToken)(unsigned count);

  /* Observation. */
  unsigned(CK_CALL *OpenSessionCount)(void);
  int(CK_CALL *UserLoggedIn)(void);
  /* Objects that the template matches (as C_FindObjects would match them,
   * but ignoring login and visibility); count 0 counts every object. */
  size_t(CK_CALL *CountObjects)(const CK_ATTRIBUTE *attributes, CK_ULONG count);

  /* Puts an object straight on the token, bypassing login and checks.
   * Returns CKR_OK and the handle. */
  CK_RV(CK_CALL *AddObject)
  (const CK_ATTRIBUTE *attributes, CK_ULONG count, CK_OBJECT_HANDLE *handle);

  /* Test module only: the PINs that C_Login, C_SetPIN and C_InitPIN check.
   * Defaults: user "1234", officer "87654321". */
  void(CK_CALL *SetPins)(const char *userPin, const char *officerPin);

  /* Why the last C_Initialize (or the last reload of the store) refused the
   * soft token's store folder or a file in it: writes a VEXA_STORE_ reason
   * to `reason` (when not null) and copies the refused path as
   * zero-terminated text into `path` (cut to `room`); returns the path's
   * full length without the terminator, or 0 when nothing was refused (the
   * test module never refuses). Works before and after C_Initialize. */
  size_t(CK_CALL *StoreRefusal)(int *reason, char *path, size_t room);

  /* Switches the call journal on (1) or off (0; its lines are cleared).
   * The test module's journal is on after loading and after Reset, the soft
   * token's off: nothing is recorded, and no line built, until a test or the
   * benchmark switches it on. */
  void(CK_CALL *SwitchJournal)(int on);
} VexaModuleControl;

typedef const VexaModuleControl *(CK_CALL *VexaModuleControlFunction)(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_MODULES_MODULE_CONTROL_H */
