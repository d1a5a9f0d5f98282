#!/usr/bin/env bash
# --json: one object on standard output, of the documented shape, for
# successes and for each kind of failure.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")

# json EXIT WHAT CMD...: runs a command with --json; checks the exit code,
# that standard output is one line, and the common members.
json() {
  local want=$1 what=$2
  shift 2
  expect "$want" "$what" "$@" --json
  check "$what: one line on standard output" test "$(wc -l <"$WORK/out")" -eq 1
  if [[ $want == 0 ]]; then
    json_check "$what: success shape" "$WORK/out" command:STRING ok=true exit_code=0 \
      result:OBJECT error=null
  else
    json_check "$what: failure shape" "$WORK/out" command:STRING ok=false "exit_code=$want" \
      result:OBJECT error:OBJECT error.class:STRING error.message:STRING
  fi
}

json 0 "info" "$VEXA" info
json_check "info members" "$WORK/out" command=info result.bound=true result.serial:STRING \
  result.serial_hex:STRING result.module:STRING result.library:STRING \
  result.container_record=absent

json 0 "key generate" "$VEXA" key generate --id k1 "${PIN[@]}"
json_check "key generate members" "$WORK/out" "command=key generate" result.id=k1 \
  result.bits=1024 result.fingerprint_sha256:STRING
json 0 "key public" "$VEXA" key public --id k1 "${PIN[@]}"
json_check "key public: the PEM in output.text" "$WORK/out" result.output.text:STRING \
  result.output.length=272 result.format=pem
json 0 "key public --format der" "$VEXA" key public --id k1 --format der "${PIN[@]}"
json_check "key public --format der: hex" "$WORK/out" result.output.hex:STRING \
  result.output.length=162
json 0 "key public --out" "$VEXA" key public --id k1 --out k1.pem "${PIN[@]}"
json_check "key public --out names the file" "$WORK/out" result.output.file=k1.pem \
  result.output.length=272

printf 'data' >msg
json 0 "sign" "$VEXA" sign --id k1 --in msg "${PIN[@]}"
json_check "sign: the signature as hex" "$WORK/out" result.output.length=128 \
  result.output.hex:STRING result.id=k1
"$VEXA" sign --id k1 --in msg --out msg.sig -q "${PIN[@]}"
json 0 "verify" "$VEXA" verify --pubkey k1.pem --in msg.sig --data msg
json_check "verify members" "$WORK/out" result.verified=true result.payload_hex=64617461
json 0 "random" "$VEXA" random 16
json_check "random: 16 bytes as hex" "$WORK/out" result.output.length=16
json 0 "data put" "$VEXA" data put --label l1 --in msg
json_check "data put members" "$WORK/out" result.label=l1 result.length=4
json 0 "data get" "$VEXA" data get --label l1
json_check "data get members" "$WORK/out" result.output.hex=64617461
json 0 "pin verify" "$VEXA" pin verify "${PIN[@]}"
json_check "pin verify members" "$WORK/out" result.verified=true
json 0 "codes" "$VEXA" codes -19
json_check "codes members" "$WORK/out" result.codes:ARRAY result.codes.0.code=-19 \
  result.codes.0.exports.0=VEXA_VerifyPin result.codes.0.exit_code=3 \
  result.codes.0.class=pin_refused
json 0 "demo" "$VEXA" demo --yes
json_check "demo members" "$WORK/out" result.steps:ARRAY result.steps.0.step=initialise \
  result.steps.14.step=finalize result.steps.14.ok=true

# Failures carry the export and its code, or nulls for the tool's own errors.
json 3 "wrong PIN" "$VEXA" pin verify --pin 0000
json_check "wrong PIN: the error" "$WORK/out" "command=pin verify" error.class=pin_refused \
  error.export=VEXA_VerifyPin error.code=-19
json 5 "no such object" "$VEXA" data get --label nope
json_check "no such object: the error" "$WORK/out" error.class=not_found \
  error.export=VEXA_ReadData error.code=-50
json 7 "bad signature" "$VEXA" verify --pubkey k1.pem --in msg.sig --data k1.pem
json_check "bad signature: the error" "$WORK/out" error.class=bad_signature error.export=null \
  error.code=null result.verified=false
json 2 "usage error in the tool" "$VEXA" random 0
json_check "usage error: the error" "$WORK/out" error.class=usage error.code=null
json 2 "usage error found while running" "$VEXA" data put --label x --in "$WORK/missing"
json_check "usage error while running: the error" "$WORK/out" "command=data put" \
  error.class=usage

finish
