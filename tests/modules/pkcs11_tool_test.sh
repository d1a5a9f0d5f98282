#!/usr/bin/env bash
# The soft token under OpenSC's pkcs11-tool: list the slot and token, log in,
# generate an RSA key pair, sign (checked with openssl), write and read a
# data object. Usage: pkcs11_tool_test.sh <path of the soft token module>
set -euo pipefail

module="$1"
if ! command -v pkcs11-tool >/dev/null 2>&1; then
  echo "SKIPPED: pkcs11-tool is not installed (Debian package opensc)"
  exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VEXA_SOFTTOKEN_DIR="$work/store"
unset VEXA_SOFTTOKEN_STRICT
tool() { pkcs11-tool --module "$module" "$@"; }
fail() { echo "FAILED: $*"; exit 1; }

# Slot and token.
tool --list-slots >"$work/slots" 2>&1 || fail "listing slots"
grep -q "token label *: vexa soft token" "$work/slots" || fail "no token in the slot list"
grep -Eq "serial num *: [0-9A-F]{12}" "$work/slots" || fail "no serial number"
tool --list-mechanisms >"$work/mechanisms" 2>&1 || fail "listing mechanisms"
grep -q "RSA-PKCS-KEY-PAIR-GEN" "$work/mechanisms" || fail "no key pair generation"

# Login: the fresh token's user PIN works, a wrong one does not.
tool --login --pin 7305 --list-objects >/dev/null 2>&1 || fail "login with the user PIN"
if tool --login --pin 0000 --list-objects >/dev/null 2>&1; then fail "login with a wrong PIN"; fi

# Key pair and signature.
tool --login --pin 7305 --keypairgen --key-type rsa:1024 --id 01 --label tool-key \
  >"$work/keygen" 2>&1 || fail "key pair generation"
grep -q "RSA 1024 bits" "$work/keygen" || fail "generated key is not RSA 1024"
printf 'data signed through pkcs11-tool' >"$work/data"
tool --login --pin 7305 --sign --mechanism RSA-PKCS --id 01 \
  --input-file "$work/data" --output-file "$work/signature" >/dev/null 2>&1 || fail "signing"
[ "$(stat -c %s "$work/signature")" -eq 128 ] || fail "signature is not 128 bytes"
tool --read-object --type pubkey --id 01 --output-file "$work/public.der" >/dev/null 2>&1 ||
  fail "reading the public key"
openssl pkeyutl -verifyrecover -pubin -keyform DER -inkey "$work/public.der" \
  -in "$work/signature" -out "$work/recovered" 2>/dev/null || fail "openssl cannot verify"
cmp -s "$work/data" "$work/recovered" || fail "signature does not recover the data"

# Data object.
printf 'a data object value' >"$work/value"
tool --write-object "$work/value" --type data --label tool-data >/dev/null 2>&1 ||
  fail "writing a data object"
tool --read-object --type data --label tool-data --output-file "$work/read" >/dev/null 2>&1 ||
  fail "reading the data object"
cmp -s "$work/value" "$work/read" || fail "data object read back differs"

echo "pkcs11-tool works with the soft token"
