#!/usr/bin/env bash
# The exit code of each class of error, and the sentence for the common ones.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")
make_key k1
"$VEXA" key public --id k1 --out k1.pem "${PIN[@]}"
printf 'message' >msg
"$VEXA" sign --id k1 --digest sha256 --in msg --out msg.sig -q "${PIN[@]}"
printf 'x' >one
printf 'not a key\n' >text
printf '%s\n' 0123456789abcdef >long.pin
openssl genrsa -out big.pem 2048 2>/dev/null

# Usage errors: 2. `setsid -w` runs without a controlling terminal, so a
# missing PIN cannot be asked for.
expect 2 "usage: unknown command" "$VEXA" frobnicate
expect 2 "usage: missing --id" "$VEXA" sign --in msg
expect 2 "usage: --key is not hex" "$VEXA" cipher encrypt --key xyz --in one
expect 2 "usage: --key of the wrong length" "$VEXA" cipher encrypt --key 0011 --in one
expect 2 "usage: PINs and data both on standard input" \
  "$VEXA" sign --id k1 --pin-stdin <msg
expect 2 "usage: no PIN and no terminal" setsid -w "$VEXA" pin verify
contains "... says how to give the PIN" "$WORK/err" "--pin-file FILE or --pin-stdin"
expect 2 "usage: format without --yes and no terminal" setsid -w "$VEXA" format
expect 2 "usage: demo without --yes and no terminal" setsid -w "$VEXA" demo
expect 2 "usage: random 0" "$VEXA" random 0
expect 2 "usage: random beyond 65536" "$VEXA" random 65537
expect 2 "usage: both --id and --pubkey" "$VEXA" verify --id k1 --pubkey k1.pem --in msg.sig
expect 2 "usage: neither --id nor --pubkey" "$VEXA" encrypt --in one
expect 2 "usage: --digest without --data" "$VEXA" verify --pubkey k1.pem --digest sha256 --in msg.sig
expect 2 "usage: unreadable input" "$VEXA" data put --label x --in "$WORK/missing"
contains "... names the file" "$WORK/err" "$WORK/missing"
expect 2 "usage: no key in the key file" "$VEXA" key import --id k9 --in text "${PIN[@]}"
expect 2 "usage: a 2048-bit key cannot be imported" "$VEXA" key import --id k9 --in big.pem "${PIN[@]}"
contains "... says why" "$WORK/err" "1024-bit RSA keys only"
expect 2 "usage: no certificate in the file" "$VEXA" cert put --label c --in text
# A file of several certificates: cert put stores one and says how many it
# found, PEM or DER.
for n in 1 2 3; do
  openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj "/CN=c$n" -days 1 \
    -out "c$n.pem" 2>/dev/null
  openssl x509 -in "c$n.pem" -outform DER -out "c$n.der"
done
cat c1.pem c2.pem >two.pem
cat c1.pem c2.pem c3.pem >three.pem
cat c1.der c2.der >two.der
while read -r file count; do
  expect 2 "usage: cert put of $file" "$VEXA" cert put --label several --in "$file"
  contains "... says it found $count certificates" "$WORK/err" "holds $count certificates"
done <<'TABLE'
two.pem 2
three.pem 3
two.der 2
TABLE
expect 5 "... and stores none" "$VEXA" cert get --label several
expect 2 "usage: a user PIN over 15 characters" "$VEXA" pin verify --pin-file long.pin
expect 2 "usage: data over 256 bytes to sign" \
  "$VEXA" sign --id k1 --in <(head -c 300 /dev/zero) "${PIN[@]}"

# Not found: 5.
expect 5 "not found: key public" "$VEXA" key public --id nope "${PIN[@]}"
expect 5 "not found: sign" "$VEXA" sign --id nope --in one "${PIN[@]}"
expect 5 "not found: encrypt --id" "$VEXA" encrypt --id nope --in one "${PIN[@]}"
expect 5 "not found: decrypt" "$VEXA" decrypt --id nope --in msg.sig "${PIN[@]}"
expect 5 "not found: verify --id" "$VEXA" verify --id nope --in msg.sig "${PIN[@]}"
expect 5 "not found: key delete" "$VEXA" key delete --id nope "${PIN[@]}"
expect 5 "not found: data get" "$VEXA" data get --label nope
contains "... in a sentence with the code" "$WORK/err" "no data object under this label (code -50)"
expect 5 "not found: cert get" "$VEXA" cert get --label nope

# Signatures that do not verify: 7.
cp msg.sig bad.sig
flip_byte bad.sig 60
expect 7 "bad signature: a changed byte" \
  "$VEXA" verify --pubkey k1.pem --in bad.sig --data msg --digest sha256
printf 'other' >other
expect 7 "bad signature: other data" \
  "$VEXA" verify --pubkey k1.pem --in msg.sig --data other --digest sha256
expect 7 "bad signature: 127 bytes (code 1030)" \
  "$VEXA" verify --pubkey k1.pem --in <(head -c 127 msg.sig)
expect 7 "bad signature: not below the modulus (code 1025)" \
  "$VEXA" verify --pubkey k1.pem --in <(head -c 128 /dev/zero | tr '\0' '\377')
expect 7 "bad signature: checked through the token's key too" \
  "$VEXA" verify --id k1 --in bad.sig "${PIN[@]}"

# Operations that fail otherwise: 1.
expect 1 "failed: the soft token keeps private keys out of VEXA_DeleteKey's reach" \
  "$VEXA" key delete --id k1 "${PIN[@]}"
contains "... and vexa says so" "$WORK/err" "--replace"
expect 1 "failed: the cipher takes whole blocks" \
  "$VEXA" cipher encrypt --key 00112233445566778899aabbccddeeff --in one
contains "... and vexa says so" "$WORK/err" "(code -62)"
expect 1 "failed: decrypting what is no ciphertext" \
  "$VEXA" decrypt --id k1 --in <(head -c 128 /dev/zero) "${PIN[@]}"
expect 1 "failed: 128 bytes to encrypt that are no PKCS#1 block (code -23)" \
  "$VEXA" encrypt --pubkey k1.pem --in <(head -c 128 /dev/zero | tr '\0' 'A') "${PIN[@]}"

# No module or token: 6. A copy of the library alone in a folder finds no
# module next to itself.
mkdir lonely
cp "$(dirname "$VEXA")/../lib/libvexa_tk_dll.so.1" lonely/
LD_LIBRARY_PATH="$WORK/lonely" expect 6 "no module: library without a module" "$VEXA" info
contains "... names the module file" "$WORK/err" "norvalep11v211.dll"
VEXA_SOFTTOKEN_DIR=/dev/null/store expect 6 "no token: the module cannot open its store" \
  "$VEXA" random 4

# PINs: 3 for every refusal. The library gives one code for a wrong and a
# locked PIN, and `vexa` spends no try of its own to tell them apart.
expect 3 "wrong PIN: pin verify" "$VEXA" pin verify --pin 0000
contains "... in the sentence of the table" "$WORK/err" \
  'the token refused the PIN: it is wrong, or locked after too many wrong tries (the library gives one code for both) (code -19)'
expect 3 "wrong officer PIN: pin unblock (code 54)" \
  "$VEXA" pin unblock --so-pin 000000 --new-pin-file "$WORK/user.pin"
expect 0 "a right PIN resets the count" "$VEXA" pin verify "${PIN[@]}"
expect 3 "wrong PIN: sign" "$VEXA" sign --id k1 --in one --pin 0000
expect 3 "wrong PIN: pin change" "$VEXA" pin change --pin 0000 --new-pin 1111
expect 3 "third wrong PIN in a row: refused (the soft token locks it now)" \
  "$VEXA" pin verify --pin 0000
expect 3 "locked: the right PIN is refused too" "$VEXA" pin verify "${PIN[@]}"
contains "... and vexa says how to unblock" "$WORK/err" "vexa pin unblock"
expect 3 "locked: key commands" "$VEXA" key public --id k1 "${PIN[@]}"
expect 0 "pin unblock" \
  "$VEXA" pin unblock --so-pin-file "$WORK/officer.pin" --new-pin-file "$WORK/user.pin"
expect 0 "unblocked: the PIN works again" "$VEXA" pin verify "${PIN[@]}"

finish
