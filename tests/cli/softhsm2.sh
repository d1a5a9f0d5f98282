#!/usr/bin/env bash
# vexa against SoftHSM2 (Debian package softhsm2), a module without the
# session-key cipher. Skipped (exit 77) where SoftHSM2 is not installed.
source "$(dirname "$0")/lib.sh"
if [[ ! -e ${VEXA_SOFTHSM2_MODULE:-} ]] || ! command -v "${VEXA_SOFTHSM2_UTIL:-}" >/dev/null; then
  echo "SoftHSM2 is not installed (apt-get install softhsm2): skipped"
  exit 77
fi
: "${VEXA_PERSONALISATION:?set VEXA_PERSONALISATION to the personalisation library}"

# A SoftHSM2 token of its own, initialised with the PINs formatting uses, and
# a folder that holds the module (and the personalisation library) under
# the file names the library loads.
mkdir -p hsm/tokens hsm/module
printf 'directories.tokendir = %s\n' "$WORK/hsm/tokens" >hsm/softhsm2.conf
export SOFTHSM2_CONF="$WORK/hsm/softhsm2.conf"
"$VEXA_SOFTHSM2_UTIL" --init-token --free --label vexa --so-pin "$OFFICER_PIN" \
  --pin "$USER_PIN" >/dev/null
ln -s "$VEXA_SOFTHSM2_MODULE" hsm/module/norvalep11v211.dll
ln -s "$VEXA_PERSONALISATION" hsm/module/init_kelvoru_sc.dll
HSM=(env LD_LIBRARY_PATH="$WORK/hsm/module")

# The demo runs every step it can: the cipher step is skipped with its
# reason, the steps after it run, and the demo succeeds.
expect 0 "demo on SoftHSM2" "${HSM[@]}" "$VEXA" demo --yes
contains "... skips the cipher step" "$WORK/out" "cipher round trip              skipped"
contains "... saying why" "$WORK/out" "mechanism 0x80000021"
contains "... runs the steps after it" "$WORK/out" "[15/15] finalize"
contains "... and sums up" "$WORK/out" "14 steps passed, 1 skipped"
expect 0 "demo on SoftHSM2, JSON" "${HSM[@]}" "$VEXA" demo --yes --json
json_check "... the skipped step and the ones after" "$WORK/out" \
  "result.steps.11.step=cipher round trip" result.steps.11.ok=false result.steps.11.skipped=true \
  result.steps.12.ok=true result.steps.12.skipped=false result.steps.14.ok=true
head -c 16 /dev/zero >block
expect 1 "the cipher itself fails there, as it should" \
  "${HSM[@]}" "$VEXA" cipher encrypt --key 00112233445566778899aabbccddeeff --in block
contains "... with the code of C_GenerateKey" "$WORK/err" "(code -60)"

# --module and VEXA_MODULE bind SoftHSM2 by its path, ahead of the soft
# token that LD_LIBRARY_PATH names, and leave no private folder behind.
SOFTHSM2=$(readlink -f "$VEXA_SOFTHSM2_MODULE")
PIN=(--pin-file "$WORK/user.pin")
ok "--module SoftHSM2 info" "$VEXA" --module "$VEXA_SOFTHSM2_MODULE" info --json
json_check "... binds SoftHSM2" "$WORK/out" "result.module_resolved=$SOFTHSM2" \
  "result.module_source=chosen with --module or VEXA_MODULE" result.soft_token_store=null
check "... whose serial number is SoftHSM2's" \
  grep -qE '"serial":"[0-9a-f]{16}"' "$WORK/out"
MOD=(env VEXA_MODULE="$VEXA_SOFTHSM2_MODULE")
ok "VEXA_MODULE: key generate" "${MOD[@]}" "$VEXA" key generate --id k1 --replace "${PIN[@]}"
ok "... key public" "${MOD[@]}" "$VEXA" key public --id k1 --out k1.pem "${PIN[@]}"
printf 'signed on SoftHSM2' >msg
ok "... sign --digest" "$VEXA" sign --module "$VEXA_SOFTHSM2_MODULE" --id k1 --digest sha256 \
  --in msg --out msg.sig "${PIN[@]}"
ok "... OpenSSL verifies it" openssl dgst -sha256 -verify k1.pem -signature msg.sig msg
ok "... data put" "${MOD[@]}" "$VEXA" data put --label note --in msg
ok "... data get" "${MOD[@]}" "$VEXA" data get --label note --out note
same_file "... gives the value back" msg note
expect 5 "the soft token has no such object: --module chose SoftHSM2" \
  "$VEXA" data get --label note
ok "... format --yes" "${MOD[@]}" "$VEXA" format --yes
check "no private folder is left behind" \
  test -z "$(find "$XDG_RUNTIME_DIR" -name 'vexa-module-*')"

# Stopped while it waits for its data, vexa --module still removes its folder.
mkfifo data.fifo
exec 3<>data.fifo
"$VEXA" --module "$VEXA_SOFTHSM2_MODULE" sign --id k1 --in data.fifo "${PIN[@]}" 3>&- &
pid=$!
for _ in $(seq 200); do
  [[ -n $(find "$XDG_RUNTIME_DIR" -name "vexa-module-*") && -n $(cat /proc/$pid/task/*/children 2>/dev/null) ]] && break
  sleep 0.05
done
sleep 0.2
kill -TERM $pid
wait $pid
check "killed with SIGTERM: it ends by that signal (status $?)" test $? -eq 143
exec 3>&-
check "... and its private folder is gone" \
  test -z "$(find "$XDG_RUNTIME_DIR" -name 'vexa-module-*')"

finish
