#!/usr/bin/env bash
# What cannot work is refused before it reaches the token, with exit code 2
# and the limit in the message: PINs of a length no token here takes (no try
# is spent: the front module, front_module.cpp, logs every user login), and
# inputs too long for the key.
source "$(dirname "$0")/lib.sh"
: "${VEXA_FRONT_MODULE_DIR:?set VEXA_FRONT_MODULE_DIR to the folder of the front module}"
export LD_LIBRARY_PATH="$VEXA_FRONT_MODULE_DIR"
export VEXA_TEST_LOGIN_LOG="$WORK/logins"
PIN=(--pin-file "$WORK/user.pin")

: >empty.pin
printf '123\n' >short.pin
printf '0123456789abcdef\n' >long.pin
printf '%s\n' "$USER_PIN" >right.pin
chmod 600 empty.pin short.pin long.pin right.pin

# PIN file | the command | the limit the message names.
while IFS='|' read -r file command limit; do
  : >"$VEXA_TEST_LOGIN_LOG"
  # shellcheck disable=SC2086
  expect 2 "$command: refused" "$VEXA" $command
  contains "... naming the limit" "$WORK/err" "$limit"
  check "... before any login" test ! -s "$VEXA_TEST_LOGIN_LOG"
done <<TABLE
empty.pin|pin verify --pin-file empty.pin|4 to 15
short.pin|pin verify --pin-file short.pin|4 to 15
long.pin|pin verify --pin-file long.pin|4 to 15
empty.pin|sign --id k1 --in $WORK/user.pin --pin-file empty.pin|4 to 15
empty.pin|pin change --pin-file right.pin --new-pin-file empty.pin|4 to 15
short.pin|pin change --pin-file right.pin --new-pin-file short.pin|4 to 15
empty.pin|pin change --pin-file empty.pin --new-pin-file right.pin|4 to 15
empty.pin|pin unblock --so-pin-file empty.pin --new-pin-file right.pin|officer PIN is empty
short.pin|pin unblock --so-pin-file $WORK/officer.pin --new-pin-file short.pin|4 to 15
TABLE
ok "the right PIN is still good" "$VEXA" pin verify --pin-file right.pin

# Inputs for a 1024-bit key: bytes | command | exit code | the limit named.
make_key k1
"$VEXA" key public --id k1 --out k1.pem "${PIN[@]}" -q
"$VEXA" sign --id k1 --in <(head -c 20 /dev/zero) --out sig "${PIN[@]}" -q
while IFS='|' read -r bytes command want limit; do
  head -c "$bytes" /dev/urandom >input
  # shellcheck disable=SC2086
  expect "$want" "$command of $bytes bytes: exit $want" "$VEXA" $command --in input "${PIN[@]}"
  if [[ $want == 2 ]]; then contains "... naming the limit" "$WORK/err" "$limit"; fi
done <<'TABLE'
117|sign --id k1|0|
118|sign --id k1|2|at most 117 bytes
127|sign --id k1|2|at most 117 bytes
200|sign --id k1|2|at most 117 bytes
117|encrypt --id k1|0|
118|encrypt --id k1|2|at most 117 bytes
129|encrypt --pubkey k1.pem|2|at most 117 bytes
127|decrypt --id k1|2|exactly 128 bytes
TABLE

finish
