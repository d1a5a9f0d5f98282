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

finish
