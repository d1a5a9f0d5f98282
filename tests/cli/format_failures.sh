#!/usr/bin/env bash
# A format that fails says which step failed and what that step may already
# have changed, and what vexa finds on the token afterwards; never that the
# token is unchanged when it may not be. The front module (front_module.cpp)
# refuses the calls named in VEXA_TEST_REFUSE: in a format, the first
# C_Login is the officer's after C_InitToken, the second the user's proof,
# and the first C_CreateObject writes the container record.
source "$(dirname "$0")/lib.sh"
: "${VEXA_FRONT_MODULE_DIR:?set VEXA_FRONT_MODULE_DIR to the folder of the front module}"
# The front module first; the folder after it holds the personalisation
# library, which sanitizer builds do not find through the library's RUNPATH.
export LD_LIBRARY_PATH="$VEXA_FRONT_MODULE_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# refused call, code, what the message says of the step, of the token after
# (words joined by +).
while read -r refused code step after; do
  "$VEXA" format --yes -q
  make_key k1
  VEXA_TEST_REFUSE=$refused expect 1 "format with $refused refused fails (code $code)" \
    "$VEXA" format --yes
  contains "... with the code" "$WORK/err" "(code $code)"
  contains "... naming the step: ${step//+/ }" "$WORK/err" "${step//+/ }"
  contains "... and what vexa finds: ${after//+/ }" "$WORK/err" "${after//+/ }"
  if [[ $refused == C_InitToken:1 ]]; then
    ok "... and the token still holds its key" "$VEXA" key public --id k1 --pin-file "$WORK/user.pin"
  else
    check "... and never claims the token unchanged" bash -c "! grep -q 'is unchanged' '$WORK/err'"
    expect 5 "... and the container record is gone indeed" "$VEXA" data get --label file_CSP
  fi
done <<'TABLE'
C_InitToken:1 -8 Init_DoPrvInit not+erased:+its+container+record+is+still+there
C_Login:1 -8 Init_DoPrvInit erased:+its+container+record+is+gone
C_Login:2 -9 Init_DoPKInit erased:+its+container+record+is+gone
C_CreateObject:1 -11 container+record erased:+its+container+record+is+gone
TABLE

# A fresh token holds no container record: nothing to tell by.
export VEXA_SOFTTOKEN_DIR="$WORK/fresh"
VEXA_TEST_REFUSE=C_Login:1 expect 1 "format of a token without a container record fails" \
  "$VEXA" format --yes
check "... and vexa does not claim the token unchanged" bash -c "! grep -q 'is unchanged' '$WORK/err'"
contains "... says the token may have been erased" "$WORK/err" "may have been erased"

finish
