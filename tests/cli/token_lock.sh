#!/usr/bin/env bash
# Commands that change the token hold an exclusive lock (flock on
# $XDG_RUNTIME_DIR/vexa.lock) for their whole run: another such command
# waits, at most VEXA_LOCK_WAIT seconds, and says why. Commands that only
# read do not wait.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")
LOCK="$XDG_RUNTIME_DIR/vexa.lock"
printf 'value' >value
openssl req -x509 -newkey rsa:1024 -nodes -keyout key.pem -subj /CN=lock -days 1 \
  -out cert.pem 2>/dev/null
make_key k0
"$VEXA" data put --label note --in value -q

# hold SECONDS: holds the lock in the background, as another command would.
hold() {
  rm -f locked
  (exec 9>"$LOCK" && flock 9 && touch locked && exec sleep "$1") &
  holder=$!
  until [[ -e locked ]] || ! kill -0 $holder 2>/dev/null; do sleep 0.02; done
}

# Each command that changes the token gives up while the lock is held.
while IFS='|' read -r command; do
  hold 5
  # shellcheck disable=SC2086
  VEXA_LOCK_WAIT=1 expect 1 "$command: waits for the lock and gives up" "$VEXA" $command
  contains "... saying another command is changing the token" "$WORK/err" \
    "is changing the token"
  contains "... and how to wait longer" "$WORK/err" "VEXA_LOCK_WAIT"
  kill $holder 2>/dev/null
  wait $holder 2>/dev/null
done <<TABLE
data put --label note --in value
cert put --label c1 --in cert.pem
key generate --id k1 ${PIN[*]}
key import --id k2 --in key.pem ${PIN[*]}
key delete --id k0 ${PIN[*]}
pin change ${PIN[*]} --new-pin-file $WORK/user.pin
pin unblock --so-pin-file $WORK/officer.pin --new-pin-file $WORK/user.pin
format --yes
demo --yes
TABLE

# A command that waits goes on once the lock is free.
hold 1
SECONDS=0
VEXA_LOCK_WAIT=20 expect 0 "data put waits for the lock and then writes" \
  "$VEXA" data put --label note --in value
check "... after the holder let go" test $SECONDS -ge 1
contains "... and said it was waiting" "$WORK/err" "waiting for it"
wait $holder

# Reading needs no lock.
hold 5
VEXA_LOCK_WAIT=0 expect 0 "data get does not wait" "$VEXA" data get --label note --out /dev/null
VEXA_LOCK_WAIT=0 expect 0 "pin verify does not wait" "$VEXA" pin verify "${PIN[@]}"
kill $holder 2>/dev/null
wait $holder 2>/dev/null

# Two commands that write one label at once leave one object under it: a
# later write replaces the value, and reads give it back.
for round in $(seq 10); do
  printf 'first %s' "$round" >a
  printf 'second %s' "$round" >b
  printf 'last %s' "$round" >c
  "$VEXA" data put --label race --in a -q &
  "$VEXA" data put --label race --in b -q &
  wait
  "$VEXA" data put --label race --in c -q
  "$VEXA" data get --label race --out got
  if ! cmp -s c got; then
    fail "round $round: two concurrent writes left a stale object under the label"
    break
  fi
done
check "concurrent writes to one label leave one object" cmp -s c got

finish
