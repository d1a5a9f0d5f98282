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

# hidden_while_running OPTION SECRET OUT CMD...: while the command waits for
# its data (--in data.fifo), its command line no longer holds the SECRET
# given with OPTION but keeps the option; then it gets its data and writes
# OUT.
hidden_while_running() {
  local option=$1 secret=$2 product=$3 pid cmdline
  shift 3
  rm -f data.fifo "$product"
  mkfifo data.fifo
  exec 3<>data.fifo # open without waiting, so that a failing vexa cannot hang the test
  "$@" --in data.fifo --out "$product" -q 3>&- &
  pid=$!
  # Once vexa has the fifo open it has parsed its arguments.
  for _ in $(seq 200); do
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q data.fifo && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline")
  check "$option: the command line of the running process hides its value" \
    test "${cmdline/$secret/}" == "$cmdline"
  check "... and keeps the rest" grep -q -- "$option" <<<"$cmdline"
  printf '0123456789abcdef' >&3
  exec 3>&-
  wait $pid
}

hidden_while_running --pin "$SECRET" fifo.sig "$VEXA" sign --id k1 --pin "$SECRET"
check "the signature was made with that PIN" test "$(stat -c %s fifo.sig)" -eq 128

# The session key of the cipher: --key is taken out of the command line as
# --pin is; --key-stdin reads it from standard input; none of it is shown.
KEY=5f0c1e2d3c4b5a69788796a5b4c3d2e1
printf '0123456789abcdef' >block
"$VEXA" cipher encrypt --key-file <(printf '%s' $KEY) --in block --out by-file -q
hidden_while_running --key "$KEY" by-value "$VEXA" cipher encrypt --key "$KEY"
same_file "--key still reaches the token" by-file by-value
printf '%s\n' $KEY >key.line
ok "--key-stdin" "$VEXA" cipher encrypt --key-stdin --in block --out by-stdin -v <key.line
same_file "... gives the same ciphertext" by-file by-stdin
check "... and shows no key" bash -c "! grep -qi '$KEY' '$WORK/out' '$WORK/err'"
expect 2 "--key-stdin takes standard input: the data must come with --in" \
  "$VEXA" cipher encrypt --key-stdin <key.line
expect 2 "two key sources are refused" \
  "$VEXA" cipher encrypt --key-stdin --key-file key.line --in block <key.line
contains "... saying to give one" "$WORK/err" "give the key with one of"

finish
