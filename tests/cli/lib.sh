# Shared by the CLI tests. Sourced by each script; gives it a fresh soft-token
# store and a scratch folder, both removed at exit, and the checks below.
# Every check prints one line; the script fails when any check failed.
set -uo pipefail

: "${VEXA:?set VEXA to the vexa binary}"
: "${VEXA_SOURCE_DIR:?set VEXA_SOURCE_DIR to the source tree}"
WORK=$(mktemp -d)
export VEXA_SOFTTOKEN_DIR="$WORK/store"
# PIN records with the fewest iterations the soft token takes: each command
# is a process of its own that derives its PIN's key afresh (the module's
# tests check the full figure).
export VEXA_SOFTTOKEN_KDF_ITERATIONS=1000
# The lock that keeps commands which change the token apart is per test.
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset VEXA_SOFTTOKEN_STRICT
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

# The PINs of a fresh store (and of a formatted token).
USER_PIN=7305
OFFICER_PIN=806427
printf '%s\n' "$USER_PIN" >"$WORK/user.pin"
printf '%s\n' "$OFFICER_PIN" >"$WORK/officer.pin"
chmod 600 "$WORK/user.pin" "$WORK/officer.pin"

FAILURES=0
CHECKS=0

pass() {
  CHECKS=$((CHECKS + 1))
  echo "ok   $1"
}

fail() {
  CHECKS=$((CHECKS + 1))
  FAILURES=$((FAILURES + 1))
  echo "FAIL $1"
}

# run CMD...: runs a command with its output in $WORK/out and $WORK/err and
# its exit code in $RC.
run() {
  "$@" >"$WORK/out" 2>"$WORK/err"
  RC=$?
}

# expect EXIT WHAT CMD...: the command exits with EXIT.
expect() {
  local want=$1 what=$2
  shift 2
  run "$@"
  if [[ $RC == "$want" ]]; then
    pass "$what"
  else
    fail "$what: exit $RC, expected $want"
    sed 's/^/       /' "$WORK/err" | head -5
  fi
}

# ok WHAT CMD...: the command succeeds.
ok() {
  local what=$1
  shift
  expect 0 "$what" "$@"
}

# check WHAT CMD...: a test command (no output kept) is true.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# same_file WHAT A B: two files hold the same bytes.
same_file() {
  if cmp -s "$2" "$3"; then
    pass "$1"
  else
    fail "$1: $2 and $3 differ"
  fi
}

# contains WHAT FILE TEXT: the file contains the text.
contains() {
  if grep -qF -- "$3" "$2"; then
    pass "$1"
  else
    fail "$1: '$3' not in $(head -c 300 "$2")"
  fi
}

# json_check WHAT FILE EXPECTATION...: checks a JSON file with CMake's JSON
# reader. An expectation is "path=value" (strings, numbers, true/false/null)
# or "path:TYPE" (STRING, NUMBER, BOOLEAN, NULL, OBJECT, ARRAY); a path is
# member names joined by dots, array indices as numbers.
json_check() {
  local what=$1 file=$2
  shift 2
  local expectations
  expectations=$(printf '%s\n' "$@")
  if cmake -DFILE="$file" -DEXPECT="$expectations" \
    -P "$VEXA_SOURCE_DIR/tests/cli/json_check.cmake" >"$WORK/json_err" 2>&1; then
    pass "$what"
  else
    fail "$what"
    sed 's/^/       /' "$WORK/json_err" | head -5
  fi
}

# flip_byte FILE OFFSET: inverts the low bit of one byte of the file, so
# that the file surely differs from what it was.
flip_byte() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" count=1 conv=notrunc 2>/dev/null
}

# A 1024-bit key pair made on the token under the identifier $1.
make_key() {
  "$VEXA" key generate --id "$1" --pin-file "$WORK/user.pin" -q
}

finish() {
  echo "$CHECKS checks, $FAILURES failed"
  ((FAILURES == 0))
  exit $?
}
