#!/usr/bin/env bash
# Which module the library binds is never a silent choice: `vexa info` shows
# the module file and what it resolves to, the soft token's store and
# whether it existed, and modules the loader passed over; a module that
# cannot be loaded is named. `--module PATH` / VEXA_MODULE bind a module by
# its path (SoftHSM2 in softhsm2.sh).
source "$(dirname "$0")/lib.sh"
LIB_DIR=$(dirname "$VEXA")/../lib
SOFT_TOKEN=$(readlink -f "$LIB_DIR/norvalep11v211.dll")

ok "info on a fresh soft token" "$VEXA" info
contains "... names the module resolved" "$WORK/out" "PKCS#11 module:   $SOFT_TOKEN"
contains "... names the store" "$WORK/out" "soft-token store: $VEXA_SOFTTOKEN_DIR/softtoken.store"
contains "... from VEXA_SOFTTOKEN_DIR" "$WORK/out" "(from VEXA_SOFTTOKEN_DIR)"
contains "... made now" "$WORK/out" "made now, a fresh token"
expect 0 "info again, JSON" "$VEXA" info --json
json_check "... the members" "$WORK/out" "result.module_resolved=$SOFT_TOKEN" \
  "result.soft_token_store.file=$VEXA_SOFTTOKEN_DIR/softtoken.store" \
  result.soft_token_store.existed=true result.soft_token_store.from=VEXA_SOFTTOKEN_DIR \
  result.module_source:STRING
# The store folder as the soft token finds it without VEXA_SOFTTOKEN_DIR.
expect 0 "info with XDG_DATA_HOME" env -u VEXA_SOFTTOKEN_DIR XDG_DATA_HOME="$WORK/data" \
  "$VEXA" info --json
json_check "... the store under it" "$WORK/out" \
  "result.soft_token_store.file=$WORK/data/vexa_tk/softtoken.store" \
  result.soft_token_store.existed=false result.soft_token_store.from=XDG_DATA_HOME

# A dangling link on LD_LIBRARY_PATH: the loader passes it over and binds
# the soft token next to the library; info says both.
mkdir dangling
ln -s "$WORK/no-such-module.so" dangling/norvalep11v211.dll
LD_LIBRARY_PATH="$WORK/dangling:$LD_LIBRARY_PATH" expect 0 "info with a dangling link first" \
  "$VEXA" info
contains "... names the link passed over" "$WORK/err" "$WORK/dangling/norvalep11v211.dll"
contains "... and where it points" "$WORK/err" "no-such-module.so', which does not exist"

# --module and VEXA_MODULE with files that are no module.
while IFS='|' read -r what path says; do
  expect 6 "--module $what" "$VEXA" --module "$path" info
  contains "... names the file" "$WORK/err" "$path"
  contains "... and says what is wrong" "$WORK/err" "$says"
  VEXA_MODULE=$path expect 6 "VEXA_MODULE $what" "$VEXA" random 4
  contains "... names the file" "$WORK/err" "$path"
done <<TABLE
a dangling link|$WORK/dangling/norvalep11v211.dll|which does not exist
a missing file|$WORK/none.so|is no file
a library without C_GetFunctionList|$(readlink -f "$LIB_DIR/libvexa_tk_dll.so")|has no C_GetFunctionList
TABLE

# --module with the soft token itself binds it, and the private folder goes.
ok "--module with the soft token" "$VEXA" --module "$SOFT_TOKEN" info
contains "... binds it" "$WORK/out" "PKCS#11 module:   $SOFT_TOKEN (chosen with --module"
check "... and leaves no private folder behind" \
  test -z "$(find "$XDG_RUNTIME_DIR" -name 'vexa-module-*')"

finish
