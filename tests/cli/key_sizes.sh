#!/usr/bin/env bash
# Signatures under 512-, 1024- and 2048-bit keys get the right verdict. The
# library's verifier hands back 128 bytes of the recovered block, the whole
# block of a 1024-bit key only: for other sizes libcrypto judges, and the
# JSON says which engine did. A key whose public half the library cannot
# read is no missing key.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")
printf 'a message signed by OpenSSL' >msg
printf 'another message' >other
head -c 20 /dev/urandom >raw20

# bits, then the engine that judges a signature under a key of that size.
while read -r bits engine; do
  openssl genrsa -out "k$bits.pem" "$bits" 2>/dev/null
  openssl pkey -in "k$bits.pem" -pubout -out "k$bits.pub" 2>/dev/null
  openssl dgst -sha256 -sign "k$bits.pem" -out "msg.$bits" msg
  openssl pkeyutl -sign -inkey "k$bits.pem" -in raw20 -out "raw.$bits"
  cp "msg.$bits" "bad.$bits"
  flip_byte "bad.$bits" $((bits / 16))
  key=(--pubkey "k$bits.pub")

  expect 0 "$bits bits: a valid signature of a message verifies" \
    "$VEXA" verify "${key[@]}" --in "msg.$bits" --data msg --digest sha256 --json
  json_check "$bits bits: ... judged by $engine" "$WORK/out" result.verified=true \
    "result.engine=$engine"
  expect 0 "$bits bits: a valid signature of 20 bytes verifies" \
    "$VEXA" verify "${key[@]}" --in "raw.$bits" --data raw20
  expect 0 "$bits bits: without --data, the PKCS#1 block is shown" \
    "$VEXA" verify "${key[@]}" --in raw.$bits --json
  json_check "$bits bits: ... its payload is the data" "$WORK/out" \
    "result.payload_hex=$(od -An -v -tx1 raw20 | tr -d ' \n')"
  expect 7 "$bits bits: a changed signature does not verify" \
    "$VEXA" verify "${key[@]}" --in "bad.$bits" --data msg --digest sha256
  expect 7 "$bits bits: a signature of other data does not verify" \
    "$VEXA" verify "${key[@]}" --in "msg.$bits" --data other --digest sha256
  expect 7 "$bits bits: a signature one byte short does not verify" \
    "$VEXA" verify "${key[@]}" --in <(head -c $((bits / 8 - 1)) "msg.$bits")
  expect 0 "$bits bits: --raw writes the whole block" \
    "$VEXA" verify "${key[@]}" --in "msg.$bits" --raw --out block
  check "$bits bits: ... of $((bits / 8)) bytes" test "$(stat -c %s block)" -eq $((bits / 8))
done <<'TABLE'
512 libcrypto
1024 vexa_tk
2048 libcrypto
TABLE

# A 2048-bit key pair on the token: it signs, but the library cannot read
# its public half back; commands that need it say so.
ok "key generate --bits 2048" "$VEXA" key generate --id big --bits 2048 "${PIN[@]}"
ok "sign with it" "$VEXA" sign --id big --digest sha256 --in msg --out big.sig "${PIN[@]}"
check "... a 256-byte signature" test "$(stat -c %s big.sig)" -eq 256
for command in "verify --id big --in big.sig" "decrypt --id big --in big.sig" \
  "encrypt --id big --in msg"; do
  # shellcheck disable=SC2086
  run "$VEXA" $command "${PIN[@]}"
  check "$command: refused, but not as a missing key (exit $RC)" test "$RC" -ne 5 -a "$RC" -ne 0
  check "$command: ... never 'no key pair with this identifier'" \
    bash -c "! grep -q 'no key pair' '$WORK/err'"
  contains "$command: ... the library reads 1024-bit public keys only" "$WORK/err" \
    "reads the public half of 1024-bit keys only"
done

finish
