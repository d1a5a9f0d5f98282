#!/usr/bin/env bash
# Every command that writes --out FILE says so in one way, "wrote N bytes to
# 'FILE'", and says nothing at all with -q.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")
KEY=00112233445566778899aabbccddeeff
make_key k1
printf 'data' >data
head -c 32 /dev/urandom >blocks
"$VEXA" key public --id k1 --out k1.pem "${PIN[@]}" -q
"$VEXA" sign --id k1 --in data --out sig "${PIN[@]}" -q
"$VEXA" encrypt --id k1 --in data --out enc "${PIN[@]}" -q
"$VEXA" data put --label note --in data -q
openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=out -days 1 \
  -out cert.pem 2>/dev/null
"$VEXA" cert put --label c1 --in cert.pem -q

# The command (its --out is added) | its options with PINs as needed.
while IFS='|' read -r command options; do
  for quiet in "" -q; do
    rm -f product
    # shellcheck disable=SC2086
    expect 0 "$command $quiet --out" "$VEXA" $command $options --out product $quiet
    check "... wrote the file" test -e product
    size=$(stat -c %s product 2>/dev/null)
    if [[ -z $quiet ]]; then
      check "... and says: wrote $size bytes to 'product'" \
        grep -qxF "wrote $size bytes to 'product'" "$WORK/out"
    else
      check "... and says nothing" test ! -s "$WORK/out" -a ! -s "$WORK/err"
    fi
  done
done <<TABLE
key public|--id k1 ${PIN[*]}
key public|--id k1 --format der ${PIN[*]}
sign|--id k1 --in data ${PIN[*]}
verify|--pubkey k1.pem --in sig --raw
encrypt|--id k1 --in data ${PIN[*]}
decrypt|--id k1 --in enc ${PIN[*]}
data get|--label note
cert get|--label c1
cipher encrypt|--key $KEY --in blocks
cipher decrypt|--key $KEY --in blocks
cipher key|
random|16
TABLE

finish
