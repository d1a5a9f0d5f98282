#!/usr/bin/env bash
# When the token refuses to store a data object or a certificate (code -47),
# vexa says what the label holds afterwards. VEXA_WriteData reads the
# earlier value first and stores it again when the new object cannot be
# created. The front module (front_module.cpp) refuses the creations named
# in VEXA_TEST_REFUSE.
source "$(dirname "$0")/lib.sh"
: "${VEXA_FRONT_MODULE_DIR:?set VEXA_FRONT_MODULE_DIR to the folder of the front module}"
export LD_LIBRARY_PATH="$VEXA_FRONT_MODULE_DIR"
printf 'earlier value' >earlier
printf 'new value' >new
openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=first -days 1 \
  -out cert.pem 2>/dev/null

# label, what VEXA_TEST_REFUSE refuses, what the message says, what the
# label holds afterwards (a file, or "none").
while read -r label refused says holds; do
  case $label in
    new-*) ;;
    *) "$VEXA" data put --label "$label" --in earlier -q ;;
  esac
  VEXA_TEST_REFUSE=$refused expect 1 "data put '$label' refused ($refused)" \
    "$VEXA" data put --label "$label" --in new
  contains "... says: ${says//_/ }" "$WORK/err" "${says//_/ }"
  if [[ $label == new-* ]]; then
    check "... and says nothing of an earlier object" bash -c "! grep -q 'earlier' '$WORK/err'"
  fi
  if [[ $holds == none ]]; then
    expect 5 "... and '$label' holds no object" "$VEXA" data get --label "$label"
  else
    "$VEXA" data get --label "$label" --out got
    same_file "... and '$label' holds the $holds value" "$holds" got
  fi
done <<'TABLE'
new-label C_CreateObject:1 holds_no_object,_as_before none
kept C_CreateObject:1 earlier_value_is_kept earlier
lost C_CreateObject:* earlier_object_is_gone none
TABLE

# Certificates go the same way.
"$VEXA" cert put --label c1 --in cert.pem -q
"$VEXA" data get --label c1 --out c1.before
VEXA_TEST_REFUSE=C_CreateObject:1 expect 1 "cert put --replace refused" \
  "$VEXA" cert put --label c1 --in cert.pem --replace
contains "... says the earlier value is kept" "$WORK/err" "earlier value is kept"
"$VEXA" data get --label c1 --out c1.after
same_file "... and it is" c1.before c1.after

finish
