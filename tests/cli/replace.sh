#!/usr/bin/env bash
# Nothing is overwritten silently: a key pair, the container record
# "file_CSP" and a certificate are replaced only with --replace. Without it
# the command stops (exit 2) naming what is there, and the token keeps it.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")
openssl genrsa -out new.pem 1024 2>/dev/null
openssl pkey -in new.pem -pubout -out new.pub 2>/dev/null
openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=first -days 1 \
  -out first.pem 2>/dev/null
openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=second -days 1 \
  -out second.pem 2>/dev/null
head -c 956 /dev/urandom >record

public_of() { "$VEXA" key public --id "$1" --out "$2" "${PIN[@]}" -q; }

# Key pairs: generate and import, over a 1024-bit pair and over a pair whose
# public half the library cannot read.
make_key k1
"$VEXA" key generate --id big --bits 2048 "${PIN[@]}" -q
public_of k1 k1.before
while read -r id command; do
  # shellcheck disable=SC2086
  expect 2 "key $command over '$id' without --replace is refused" \
    "$VEXA" key $command --id "$id" "${PIN[@]}"
  contains "... naming the identifier" "$WORK/err" "'$id'"
  contains "... and --replace" "$WORK/err" "--replace"
done <<'TABLE'
k1 generate
big generate
k1 import --in new.pem
big import --in new.pem
TABLE
public_of k1 k1.after
same_file "the refused commands left k1 as it was" k1.before k1.after
ok "key generate --replace over k1" "$VEXA" key generate --id k1 --replace "${PIN[@]}"
public_of k1 k1.generated
check "... puts a new key pair there" bash -c "! cmp -s k1.before k1.generated"
ok "key import --replace over k1" "$VEXA" key import --id k1 --in new.pem --replace "${PIN[@]}"
public_of k1 k1.imported
same_file "... puts the imported key pair there" new.pub k1.imported
ok "key generate on a free identifier needs no --replace" "$VEXA" key generate --id k2 "${PIN[@]}"
ok "key import on a free identifier needs no --replace" \
  "$VEXA" key import --id k3 --in new.pem "${PIN[@]}"

# The container record: a fresh store has none, formatting writes one.
ok "data put file_CSP on a token without one" "$VEXA" data put --label file_CSP --in record
"$VEXA" format --yes -q
"$VEXA" data get --label file_CSP --out csp.before
expect 2 "data put file_CSP over the container record is refused" \
  "$VEXA" data put --label file_CSP --in record
contains "... naming the label" "$WORK/err" "'file_CSP'"
contains "... and --replace" "$WORK/err" "--replace"
"$VEXA" data get --label file_CSP --out csp.after
same_file "... and the record stays" csp.before csp.after
ok "data put --replace file_CSP" "$VEXA" data put --label file_CSP --in record --replace
"$VEXA" data get --label file_CSP --out csp.new
same_file "... writes the new record" record csp.new

# Other data objects are replaced as before.
printf 'one' >one
printf 'two' >two
ok "data put" "$VEXA" data put --label note --in one
ok "data put again replaces an ordinary data object" "$VEXA" data put --label note --in two

# Certificates.
ok "cert put" "$VEXA" cert put --label c1 --in first.pem
expect 2 "cert put over a certificate is refused" "$VEXA" cert put --label c1 --in second.pem
contains "... naming the label" "$WORK/err" "'c1'"
contains "... and --replace" "$WORK/err" "--replace"
"$VEXA" cert get --label c1 --out c1.pem
same_file "... and the certificate stays" first.pem c1.pem
ok "cert put --replace" "$VEXA" cert put --label c1 --in second.pem --replace
"$VEXA" cert get --label c1 --out c1.pem
same_file "... stores the new certificate" second.pem c1.pem

finish
