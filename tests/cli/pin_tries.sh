#!/usr/bin/env bash
# A refused PIN costs the one try the user made, on a module that charges
# every user login a try (front_module.cpp in front of the soft token,
# which locks the user PIN at the third wrong try in a row): `vexa` makes no
# login of its own to learn more about a refusal.
source "$(dirname "$0")/lib.sh"
: "${VEXA_FRONT_MODULE_DIR:?set VEXA_FRONT_MODULE_DIR to the folder of the front module}"
export LD_LIBRARY_PATH="$VEXA_FRONT_MODULE_DIR"
export VEXA_TEST_LOGIN_LOG="$WORK/logins"

ok "the front module binds" "$VEXA" info
contains "... and is the module in use" "$WORK/out" "$VEXA_FRONT_MODULE_DIR"

: >"$VEXA_TEST_LOGIN_LOG"
expect 3 "a wrong PIN is refused" "$VEXA" pin verify --pin 0000
check "... with one login" test "$(wc -l <"$VEXA_TEST_LOGIN_LOG")" -eq 1
contains "... and the message says wrong or locked" "$WORK/err" "wrong, or locked"
expect 3 "a second wrong PIN is refused" "$VEXA" pin verify --pin 0000
check "... with one login more" test "$(wc -l <"$VEXA_TEST_LOGIN_LOG")" -eq 2
ok "the right PIN after two wrong ones works" "$VEXA" pin verify --pin-file "$WORK/user.pin"

# pin change with a wrong current PIN: one try too.
: >"$VEXA_TEST_LOGIN_LOG"
expect 3 "pin change with a wrong current PIN is refused" \
  "$VEXA" pin change --pin 0000 --new-pin 1111
check "... with one login" test "$(wc -l <"$VEXA_TEST_LOGIN_LOG")" -eq 1
expect 3 "a key command with a wrong PIN is refused" "$VEXA" key public --id k1 --pin 0000
check "... with one login" test "$(wc -l <"$VEXA_TEST_LOGIN_LOG")" -eq 2
ok "the right PIN still works" "$VEXA" pin verify --pin-file "$WORK/user.pin"

# VEXA_PublicEncrypt logs in with the library's PIN cache even for a key
# given as a record: `encrypt --pubkey` fills the cache first, so that the
# login carries the user's PIN rather than an empty one that costs a try.
make_key k1
"$VEXA" key public --id k1 --out k1.pem --pin-file "$WORK/user.pin" -q
printf 'to encrypt' >plain
: >"$VEXA_TEST_LOGIN_LOG"
ok "encrypt --pubkey" "$VEXA" encrypt --pubkey k1.pem --in plain --out plain.enc \
  --pin-file "$WORK/user.pin"
check "... makes no login with an empty PIN" \
  test "$(grep -c '^user 0 ' "$VEXA_TEST_LOGIN_LOG")" -eq 0
expect 2 "encrypt --pubkey without a PIN source and no terminal" \
  setsid -w "$VEXA" encrypt --pubkey k1.pem --in plain
ok "the right PIN after all that" "$VEXA" pin verify --pin-file "$WORK/user.pin"

finish
