#!/usr/bin/env bash
# Each subcommand's happy path on a fresh soft token, with --help on every
# command.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")

# --help works on every command and lists its options.
for command in "" info "pin verify" "pin change" "pin unblock" "key generate" "key import" \
  "key public" "key delete" sign verify encrypt decrypt "data put" "data get" "cert put" \
  "cert get" "cipher encrypt" "cipher decrypt" "cipher key" random format demo codes; do
  # shellcheck disable=SC2086
  expect 0 "help: vexa $command --help" "$VEXA" $command --help
  contains "help: vexa $command lists --json" "$WORK/out" "--json"
done
ok "--version" "$VEXA" --version
contains "--version names the version" "$WORK/out" "vexa 1."

ok "info" "$VEXA" info
contains "info names the soft token" "$WORK/out" "norvalep11v211.dll"
contains "info says binding works" "$WORK/out" "binding:          works"

ok "pin verify" "$VEXA" pin verify "${PIN[@]}"
printf '%s\n4711\n' "$USER_PIN" >"$WORK/change"
ok "pin change" "$VEXA" pin change --pin-stdin <"$WORK/change"
expect 3 "the old PIN no longer works" "$VEXA" pin verify "${PIN[@]}"
ok "the new PIN works" "$VEXA" pin verify --pin 4711
ok "pin unblock sets the user PIN back" \
  "$VEXA" pin unblock --so-pin-file "$WORK/officer.pin" --new-pin-file "$WORK/user.pin"
ok "the PIN set by unblock works" "$VEXA" pin verify "${PIN[@]}"

ok "key generate" "$VEXA" key generate --id k1 "${PIN[@]}"
contains "key generate reports the fingerprint" "$WORK/out" "SHA-256 of its public key"
ok "key public (PEM)" "$VEXA" key public --id k1 --out k1.pem "${PIN[@]}"
check "the public key is a PEM SubjectPublicKeyInfo" \
  grep -q -- "-----BEGIN PUBLIC KEY-----" k1.pem
ok "key public (DER)" "$VEXA" key public --id k1 --format der --out k1.der "${PIN[@]}"
ok "key public (record)" "$VEXA" key public --id k1 --format record --out k1.rec "${PIN[@]}"
check "the record has 516 bytes" test "$(stat -c %s k1.rec)" -eq 516

printf 'a message to sign' >msg
ok "sign --digest" "$VEXA" sign --id k1 --digest sha256 --in msg --out msg.sig "${PIN[@]}"
check "the signature has 128 bytes" test "$(stat -c %s msg.sig)" -eq 128
ok "verify --pubkey --data --digest" \
  "$VEXA" verify --pubkey k1.pem --in msg.sig --data msg --digest sha256
ok "verify --id" "$VEXA" verify --id k1 --in msg.sig --data msg --digest sha256 "${PIN[@]}"
ok "verify against a DER public key" "$VEXA" verify --pubkey k1.der --in msg.sig
ok "verify against the record" "$VEXA" verify --pubkey k1.rec --in msg.sig
ok "verify --raw writes the recovered block" \
  "$VEXA" verify --pubkey k1.pem --in msg.sig --raw --out block
check "the block is 128 bytes of type 01" \
  test "$(head -c 2 block | od -An -tx1 | tr -d ' ')" = "0001" -a "$(stat -c %s block)" -eq 128

head -c 128 /dev/urandom >raw
printf '\x00' | dd of=raw bs=1 count=1 conv=notrunc 2>/dev/null
printf '\x00' | dd of=raw bs=1 seek=1 count=1 conv=notrunc 2>/dev/null
ok "sign a raw 128-byte block" "$VEXA" sign --id k1 --in raw --out raw.sig "${PIN[@]}"
ok "verify gives the raw block back" "$VEXA" verify --pubkey k1.pem --in raw.sig --data raw

printf 'secret text' >plain
ok "encrypt --id" "$VEXA" encrypt --id k1 --in plain --out plain.enc "${PIN[@]}"
ok "encrypt --pubkey" "$VEXA" encrypt --pubkey k1.pem --in plain --out plain2.enc "${PIN[@]}"
ok "decrypt" "$VEXA" decrypt --id k1 --in plain.enc --out plain.dec "${PIN[@]}"
same_file "decrypt gives the plaintext back" plain plain.dec
ok "decrypt what --pubkey encrypted" "$VEXA" decrypt --id k1 --in plain2.enc --out plain2.dec "${PIN[@]}"
same_file "... the same plaintext" plain plain2.dec

openssl genrsa -out imported.pem 1024 2>/dev/null
ok "key import" "$VEXA" key import --id k2 --in imported.pem "${PIN[@]}"
ok "key delete --replace" "$VEXA" key delete --id k2 --replace "${PIN[@]}"
ok "... leaves another public key under the identifier" "$VEXA" key public --id k2 --out k2.pem "${PIN[@]}"
openssl pkey -in imported.pem -pubout -out imported.pub 2>/dev/null
check "... not the imported one" test "$(cat k2.pem)" != "$(cat imported.pub)"

printf 'stored value' >value
ok "data put" "$VEXA" data put --label note --in value
ok "data get" "$VEXA" data get --label note --out value.out
same_file "data get returns what data put stored" value value.out

openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=vexa-test -days 1 \
  -out cert.pem 2>/dev/null
ok "cert put" "$VEXA" cert put --label cert1 --in cert.pem
ok "cert get" "$VEXA" cert get --label cert1 --out cert.out
contains "cert get gives PEM" cert.out "-----BEGIN CERTIFICATE-----"

KEY=00112233445566778899aabbccddeeff
printf '0123456789abcdef0123456789abcdef' >blocks
ok "cipher encrypt" "$VEXA" cipher encrypt --key $KEY --in blocks --out blocks.enc
ok "cipher decrypt" "$VEXA" cipher decrypt --key $KEY --in blocks.enc --out blocks.dec
same_file "cipher round trip" blocks blocks.dec
printf 'odd length' >short
printf '%s' $KEY >key.hex
ok "cipher encrypt --pad --key-file" "$VEXA" cipher encrypt --key-file key.hex --pad --in short --out short.enc
check "padding makes one block" test "$(stat -c %s short.enc)" -eq 16
ok "cipher decrypt --pad" "$VEXA" cipher decrypt --key-file key.hex --pad --in short.enc --out short.dec
same_file "padded round trip" short short.dec
ok "cipher key" "$VEXA" cipher key --out session.key
check "a session key has 16 bytes" test "$(stat -c %s session.key)" -eq 16
ok "cipher with a binary key file" "$VEXA" cipher encrypt --key-file session.key --in blocks

ok "random" "$VEXA" random 48 --out rand
check "random gives the bytes asked for" test "$(stat -c %s rand)" -eq 48

ok "codes" "$VEXA" codes
contains "codes explains -19" "$WORK/out" "the token refused the PIN: it is wrong, or locked"
ok "codes -19" "$VEXA" codes -19
check "codes -19 lists one row" test "$(grep -c '^-19 ' "$WORK/out")" -eq 1

ok "format --yes" "$VEXA" format --yes
ok "after format the container record is there" "$VEXA" data get --label file_CSP --out csp
check "... 956 bytes" test "$(stat -c %s csp)" -eq 956
expect 5 "after format the keys are gone" "$VEXA" key public --id k1 "${PIN[@]}"
ok "after format the default user PIN works" "$VEXA" pin verify "${PIN[@]}"

ok "demo --yes" "$VEXA" demo --yes
contains "demo reports every step" "$WORK/out" "all 15 steps passed"
check "demo prints one line a step" test "$(grep -c '^\[..\/15\] .* ok ' "$WORK/out")" -eq 15

finish
