#!/usr/bin/env bash
# No PIN in any output: whatever the source of the PIN, with -v and --json,
# on success and on failure. And a --pin value is gone from the process's
# command line while the command runs.
source "$(dirname "$0")/lib.sh"

SECRET=Qz8Pin93x
WRONG=Wr0ngPin77
SO_WRONG=S0Wrong55
printf '%s\n' "$SECRET" >secret.pin
chmod 600 secret.pin
printf '%s\n%s\n' "$USER_PIN" "$SECRET" | "$VEXA" pin change --pin-stdin -q
make_key() { "$VEXA" key generate --id "$1" --pin-file secret.pin -q; }
make_key k1
printf 'data' >msg
"$VEXA" sign --id k1 --in msg --out msg.sig --pin-file secret.pin -q

# no_pin_in WHAT: neither output of the last command holds a PIN typed in it.
no_pin_in() {
  local pin
  for pin in "$SECRET" "$WRONG" "$SO_WRONG" "$OFFICER_PIN"; do
    if grep -qF -- "$pin" "$WORK/out" "$WORK/err"; then
      fail "$1: the output shows a PIN"
      return
    fi
  done
  pass "$1: no PIN in the output"
}

# Each way of giving a PIN, each command that takes one, refused and
# accepted. Two refusals at most come before an accepted PIN, so the user PIN
# never locks here.
for mode in "" -v --json "-v --json"; do
  for source in value file stdin; do
    for pin in "$WRONG" "$SECRET"; do
      case $source in
        value) args=(--pin "$pin") input=/dev/null ;;
        file) printf '%s\n' "$pin" >given.pin && args=(--pin-file given.pin) input=/dev/null ;;
        stdin) printf '%s\n' "$pin" >given.pin && args=(--pin-stdin) input=given.pin ;;
      esac
      commands=("pin verify" "sign --id k1 --in msg")
      want=3
      if [[ $pin == "$SECRET" ]]; then
        commands+=("key public --id k1" "verify --id k1 --in msg.sig --raw")
        want=0
      fi
      for command in "${commands[@]}"; do
        # shellcheck disable=SC2086
        run "$VEXA" $command "${args[@]}" $mode <"$input"
        check "$command, PIN by $source, ${mode:-plain}: exit $want" test "$RC" -eq "$want"
        no_pin_in "$command, PIN by $source, ${mode:-plain}"
      done
    done
  done
  # shellcheck disable=SC2086
  run "$VEXA" pin change --pin "$WRONG" --new-pin "$SECRET" $mode
  no_pin_in "pin change refused, ${mode:-plain}"
  # shellcheck disable=SC2086
  run "$VEXA" pin unblock --so-pin "$SO_WRONG" --new-pin "$SECRET" $mode
  no_pin_in "pin unblock refused, ${mode:-plain}"
  # shellcheck disable=SC2086
  run "$VEXA" pin unblock --so-pin "$OFFICER_PIN" --new-pin "$SECRET" $mode
  no_pin_in "pin unblock, ${mode:-plain}"
done
expect 0 "the PIN still works after all that" "$VEXA" pin verify --pin-file secret.pin

# While `sign` waits for its data, its command line no longer holds the PIN
# that was given with --pin; the PIN still reaches the token.
mkfifo data.fifo
exec 3<>data.fifo # open without waiting, so that a failing vexa cannot hang the test
"$VEXA" sign --id k1 --pin "$SECRET" --in data.fifo --out fifo.sig -q 3>&- &
pid=$!
# Once vexa has the fifo open it has parsed its arguments.
for _ in $(seq 200); do
  ls -l "/proc/$pid/fd" 2>/dev/null | grep -q data.fifo && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline")
check "the command line of the running process hides the PIN" \
  test "${cmdline/$SECRET/}" == "$cmdline"
check "... and keeps the rest" grep -q -- "--pin" <<<"$cmdline"
printf 'data' >&3
exec 3>&-
wait $pid
check "the signature was made with that PIN" test "$(stat -c %s fifo.sig)" -eq 128

finish
