#!/usr/bin/env bash
# Keys, signatures, ciphertexts and certificates checked with the openssl
# command: every form vexa reads or writes is one that OpenSSL agrees with.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")

# One private key in the four forms `key import` reads; each gives the same
# public key back, equal to OpenSSL's.
openssl genrsa -out key.pem 1024 2>/dev/null
openssl pkey -in key.pem -pubout -out key.pub.pem
openssl pkey -in key.pem -pubout -outform DER -out key.pub.der
openssl pkey -in key.pem -out key.p8.pem
openssl pkey -in key.pem -outform DER -out key.p8.der
openssl rsa -in key.pem -traditional -out key.p1.pem 2>/dev/null
openssl rsa -in key.pem -traditional -outform DER -out key.p1.der 2>/dev/null
check "the forms differ as files" test "$(head -1 key.p8.pem)" != "$(head -1 key.p1.pem)"
for form in p1.pem p1.der p8.pem p8.der; do
  ok "import PKCS#${form:1:1} ${form#*.}" "$VEXA" key import --id "imp-$form" --in "key.$form" "${PIN[@]}"
  ok "public key of the import as PEM" "$VEXA" key public --id "imp-$form" --out "$form.pub" "${PIN[@]}"
  same_file "public PEM of $form equals OpenSSL's" key.pub.pem "$form.pub"
done
# Encrypted keys, as OpenSSL writes them: the passphrase from
# --passphrase-file, or asked on the terminal without echo.
PASSPHRASE='words of a passphrase'
printf '%s\n' "$PASSPHRASE" >pass.txt
printf 'not the passphrase\n' >wrong.txt
chmod 600 pass.txt wrong.txt
openssl pkey -in key.pem -aes256 -passout file:pass.txt -out key.enc.p8.pem
openssl pkcs8 -topk8 -in key.pem -v2 aes256 -passout file:pass.txt -outform DER -out key.enc.p8.der
openssl rsa -in key.pem -aes256 -traditional -passout file:pass.txt -out key.enc.p1.pem 2>/dev/null
for form in enc.p8.pem enc.p8.der enc.p1.pem; do
  ok "import $form with --passphrase-file" \
    "$VEXA" key import --id "imp-$form" --in "key.$form" --passphrase-file pass.txt "${PIN[@]}"
  ok "... its public key" "$VEXA" key public --id "imp-$form" --out "$form.pub" "${PIN[@]}"
  same_file "... equals OpenSSL's" key.pub.pem "$form.pub"
  expect 2 "import $form with the wrong passphrase" \
    "$VEXA" key import --id wrong --in "key.$form" --passphrase-file wrong.txt "${PIN[@]}"
  contains "... says so" "$WORK/err" "passphrase"
done
expect 2 "an encrypted key without a passphrase and no terminal" \
  setsid -w "$VEXA" key import --id none --in key.enc.p8.pem "${PIN[@]}"
contains "... says how to give it" "$WORK/err" "--passphrase-file"
expect 5 "... and nothing was imported" "$VEXA" key public --id none "${PIN[@]}"
if command -v script >/dev/null; then
  # A terminal (script's) on which the passphrase is typed once the prompt
  # shows: vexa discards what was typed before it.
  mkfifo typing
  exec 4<>typing
  script -qec "'$VEXA' key import --id typed --in key.enc.p8.pem --pin-file '$WORK/user.pin'" \
    /dev/null <typing >typed.out 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    grep -q "passphrase of" typed.out && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  printf '%s\n' "$PASSPHRASE" >&4
  wait $pid
  RC=$?
  exec 4>&-
  check "import with the passphrase typed at the prompt: exit $RC" test $RC -eq 0
  contains "... which asked for it" typed.out "passphrase of 'key.enc.p8.pem'"
  check "... and did not echo it" bash -c "! grep -qF '$PASSPHRASE' typed.out"
  ok "... the key is there" "$VEXA" key public --id typed --out typed.pub "${PIN[@]}"
  same_file "... and it is the right one" key.pub.pem typed.pub
fi

ok "public key as DER" "$VEXA" key public --id imp-p8.pem --format der --out pub.der "${PIN[@]}"
same_file "public DER equals OpenSSL's" key.pub.der pub.der

# A key generated on the token: OpenSSL reads its public key.
make_key gen
ok "key public of a generated key" "$VEXA" key public --id gen --out gen.pem "${PIN[@]}"
ok "openssl reads it" openssl pkey -pubin -in gen.pem -noout -text
contains "... as a 1024-bit key" "$WORK/out" "Public-Key: (1024 bit)"
contains "... with exponent 65537" "$WORK/out" "Exponent: 65537"

# Signatures: RSASSA-PKCS1-v1_5 with --digest verifies with `openssl dgst`;
# a signature of raw data gives the data back to `openssl pkeyutl`.
printf 'a message for OpenSSL' >msg
for digest in sha1 sha256 sha512; do
  ok "sign --digest $digest" "$VEXA" sign --id gen --digest $digest --in msg --out "msg.$digest" "${PIN[@]}"
  ok "openssl dgst -$digest -verify accepts it" \
    openssl dgst "-$digest" -verify gen.pem -signature "msg.$digest" msg
done
ok "sign --digest with an imported key" \
  "$VEXA" sign --id imp-p1.pem --digest sha256 --in msg --out imp.sig "${PIN[@]}"
openssl dgst -sha256 -sign key.pem -out openssl.sig msg
same_file "the token's signature equals OpenSSL's with the same key" openssl.sig imp.sig
ok "vexa verify accepts OpenSSL's signature" \
  "$VEXA" verify --pubkey key.pub.pem --in openssl.sig --data msg --digest sha256
head -c 20 /dev/urandom >digest
ok "sign 20 bytes as they are" "$VEXA" sign --id gen --in digest --out digest.sig "${PIN[@]}"
ok "openssl pkeyutl -verifyrecover" \
  openssl pkeyutl -verifyrecover -pubin -inkey gen.pem -in digest.sig -out recovered
same_file "... recovers the 20 bytes" digest recovered

# Encryption both ways with an imported key whose private half OpenSSL has.
printf 'plaintext for both sides' >plain
ok "vexa encrypt --id" "$VEXA" encrypt --id imp-p8.der --in plain --out by-vexa "${PIN[@]}"
ok "openssl pkeyutl -decrypt" openssl pkeyutl -decrypt -inkey key.pem -in by-vexa -out plain.1
same_file "... gives the plaintext" plain plain.1
ok "openssl pkeyutl -encrypt" openssl pkeyutl -encrypt -pubin -inkey key.pub.pem -in plain -out by-openssl
ok "vexa decrypt" "$VEXA" decrypt --id imp-p8.der --in by-openssl --out plain.2 "${PIN[@]}"
same_file "... gives the plaintext" plain plain.2

# Certificates: PEM or DER in, DER or PEM out, as OpenSSL writes them.
openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=vexa-cert -days 2 \
  -out cert.pem 2>/dev/null
openssl x509 -in cert.pem -outform DER -out cert.der
ok "cert put (PEM)" "$VEXA" cert put --label from-pem --in cert.pem
ok "cert put (DER)" "$VEXA" cert put --label from-der --in cert.der
ok "cert get --format der" "$VEXA" cert get --label from-pem --format der --out got.der
same_file "PEM in, DER out: OpenSSL's DER" cert.der got.der
ok "cert get (PEM)" "$VEXA" cert get --label from-der --out got.pem
same_file "DER in, PEM out: OpenSSL's PEM" cert.pem got.pem
ok "data get reads the certificate too" "$VEXA" data get --label from-pem --out data.der
same_file "... as the DER stored" cert.der data.der

# The soft token's session-key cipher is AES-128-ECB.
KEY=000102030405060708090a0b0c0d0e0f
head -c 64 /dev/urandom >blocks
ok "cipher encrypt" "$VEXA" cipher encrypt --key $KEY --in blocks --out blocks.vexa
openssl enc -aes-128-ecb -nopad -K $KEY -in blocks -out blocks.openssl
same_file "the soft token's cipher equals AES-128-ECB" blocks.openssl blocks.vexa

finish
