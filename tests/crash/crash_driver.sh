#!/usr/bin/env bash
# Crash safety of the soft token's store. For every operation that changes
# the token, a writer process (store_tool write OPERATION) is stopped at
# each of its system calls that could leave a store behind: killed there
# (strace -e inject=SYSCALL:signal=KILL:when=N) or failed there with ENOSPC
# or EIO, for N = 1, 2, ... until the writer runs to its end without reaching
# call N. After each run a new process opens the store; its state must be
# exactly the one before the operation or the one after it, and a writer
# that failed must not have said "done" while the state is the old one.
# Then the cleanup after a failed write: the failing write, sync, close or
# rename followed by a kill, or a failure, at the unlink of the temporary
# file.
#
#   crash_driver.sh TOOL MODULE [OPERATION...]
#
# TOOL is store_tool, MODULE the soft token. Runs in a new folder under
# /dev/shm (a kill stops the process, not the machine, so syncs need no
# disk), removed at the end, or in CRASH_WORK when set (kept). Prints one
# line per operation and system call, and the totals; every run is listed in
# CRASH_LOG when set. Exits 77 when strace is missing or cannot inject, 1 on
# any violation.
set -uo pipefail

tool=$1
module=$2
shift 2
operations=("$@")
((${#operations[@]})) || operations=(create-store upgrade-store create-object
  create-private-object destroy-object set-user-pin set-officer-pin init-pin wrong-login
  wrong-officer-login init-token generate-key-pair generate-key-pair-after-upgrade
  init-pin-after-upgrade)
# upgrade-store starts from a store of the first format, kept with the
# module's tests; OPERATION-after-upgrade runs OPERATION on that store once
# upgraded, whose PIN records are made again from the PINs at their first
# right login.
format_one_store=$(dirname "$0")/../modules/data/format1.store
# PIN records with the fewest iterations the module takes: the dumps open
# thousands of stores.
export VEXA_SOFTTOKEN_KDF_ITERATIONS=1000

# The system calls of the store code (mkdir, openat, flock, read, write,
# fsync, close, renameat, unlinkat) and those a store code might use instead.
syscalls=(openat mkdir flock read write pwrite64 fsync fdatasync close rename renameat
  renameat2 unlink unlinkat)
modes=(kill:signal=KILL enospc:error=ENOSPC eio:error=EIO)

if ! command -v strace >/dev/null; then
  echo "SKIP: strace is not installed (apt-get install strace)"
  exit 77
fi
if ! traced=$(strace -qq -o /dev/null true 2>&1); then
  echo "SKIP: strace cannot trace here (is ptrace permitted?): $traced"
  exit 77
fi
if env echo x >/dev/null 2>&1 &&
  strace -qq -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=1 env echo x \
    >/dev/null 2>&1; then
  echo "SKIP: this strace cannot inject failures into system calls"
  exit 77
fi

if [[ -n ${CRASH_WORK:-} ]]; then
  work=$CRASH_WORK
  mkdir -p "$work"
else
  if [[ -d /dev/shm && -w /dev/shm ]]; then
    work=$(mktemp -d /dev/shm/vexa_crash.XXXXXX)
  else
    work=$(mktemp -d)
  fi
  trap 'rm -rf "$work"' EXIT
fi
export TMPDIR=$work/tmp # where the dumps copy the stores they open
mkdir -p "$TMPDIR"

runs_log=${CRASH_LOG:-$work/runs.log}
: >"$runs_log"

failures=0
violation() {
  echo "VIOLATION: $*"
  failures=$((failures + 1))
}

# dump FOLDER: the canonical state of the store in FOLDER.
dump() {
  VEXA_SOFTTOKEN_DIR=$1 "$tool" "$module" dump $volatile
}

# fresh: the run folder as the base folder is.
fresh() {
  rm -rf "$run"
  cp -a "$base" "$run"
}

# inject OUTPUT TRACE STRACE-ARGS...: one writer run under strace; sets status.
inject() {
  local output=$1 trace=$2
  shift 2
  status=0
  # The braces take the shell's own report of the killed process.
  {
    VEXA_SOFTTOKEN_DIR=$run strace -qq -f -y -o "$trace" "$@" "$tool" "$module" write \
      "$writer" >"$output" 2>&1 || status=$?
  } 2>/dev/null
}

# target TRACE LINE: what the call of LINE works on, as a class: the store
# folder's files or anything else (libraries, standard output).
target() {
  if [[ $1 == *"$run"* ]]; then
    local name at="<$run>, \"([^\"]*)\""
    if [[ $1 =~ $at ]]; then
      # A call relative to the folder's descriptor (openat, renameat,
      # unlinkat) works on the file it names next.
      name=${BASH_REMATCH[1]}
    else
      name=$(grep -o "$run[^\"<>,) ]*" <<<"$1" | head -1)
      name=${name#"$run"}
      name=${name#/}
    fi
    echo "${name:-folder}"
  else
    echo "elsewhere"
  fi
}

# grouped LINES: "target n" lines as "target #n,n,...", targets in order.
grouped() {
  awk 'NF { if (!($1 in calls)) order[++count] = $1; calls[$1] = calls[$1] (calls[$1] ? "," : "#") $2 }
       END { for (i = 1; i <= count; i++) printf "%s%s %s", (i > 1 ? ", " : ""), order[i], calls[order[i]] }' <<<"$1"
}

# counted FOLDER WHOSE: the state of FOLDER after one more wrong PIN of the
# user or the officer (on a copy): an operation that checks a PIN puts the
# try on record before it compares the PIN, so a writer stopped after that
# may leave the try counted.
counted() {
  local copy=$work/counted wrong=wrong-login
  [[ $2 == officer ]] && wrong=wrong-officer-login
  rm -rf "$copy"
  cp -a "$1" "$copy"
  VEXA_SOFTTOKEN_DIR=$copy "$tool" "$module" write $wrong >/dev/null && dump "$copy"
}

# check MODE: compares the run folder with the old and new states (or, for
# an operation that checks the user PIN, either of them with one try too
# many); sets result to old, new or broken.
check() {
  local mode=$1 state
  if ! state=$(dump "$run" 2>&1); then
    violation "$operation $description: the store cannot be opened: $state"
    result=broken
  elif [[ $state == "$old" || (-n $old_counted && $state == "$old_counted") ]]; then
    if [[ $mode != kill && $status -eq 0 ]]; then
      violation "$operation $description: old state, but the writer said done"
    fi
    result=old
    [[ $state == "$old" ]] || counted_runs=$((counted_runs + 1))
  elif [[ $state == "$new" || (-n $new_counted && $state == "$new_counted") ]]; then
    result=new
    [[ $state == "$new" ]] || counted_runs=$((counted_runs + 1))
  else
    violation "$operation $description: neither the old nor the new state"
    diff <(echo "$new") <(echo "$state") | head -12
    result=broken
  fi
}

total_points=0
store_points=0
total_runs=0
counted_runs=0
printf '%-32s %-9s %6s %6s  %-26s %-32s %s\n' operation syscall points store \
  "kill: old/new" "ENOSPC, EIO: old/new/new+done" "store calls"

for operation in "${operations[@]}"; do
  writer=${operation%-after-upgrade}
  volatile=""
  [[ $writer == create-store || $writer == generate-key-pair ]] && volatile=--volatile
  base=$work/$operation/base
  run=$work/$operation/run
  mkdir -p "$base"
  if [[ $operation == upgrade-store || $writer != "$operation" ]]; then
    cp "$format_one_store" "$base/softtoken.store"
    if [[ $writer != "$operation" &&
      $(VEXA_SOFTTOKEN_DIR=$base "$tool" "$module" write upgrade-store) != done ]]; then
      violation "$operation: cannot upgrade the store"
      continue
    fi
  elif [[ $operation != create-store ]] &&
    ! VEXA_SOFTTOKEN_DIR=$base "$tool" "$module" prepare >/dev/null; then
    violation "$operation: cannot prepare a store"
    continue
  fi
  old=$(dump "$base") || {
    violation "$operation: cannot dump the prepared store"
    continue
  }
  fresh
  if [[ $(VEXA_SOFTTOKEN_DIR=$run "$tool" "$module" write "$writer") != done ]]; then
    violation "$operation: the writer fails without injection"
    continue
  fi
  new=$(dump "$run")
  if [[ $new == "$old" ]]; then
    violation "$operation: the operation changes nothing"
    continue
  fi
  old_counted=""
  new_counted=""
  # Whose PIN the operation checks, and whether its change can be saved
  # with the try still counted: C_SetPIN resets the count with the new PIN
  # in one write, but after a login whose reset could not be saved the key
  # pair, or the officer's new user PIN, is saved with the try.
  whose="" after=""
  case $writer in
    set-user-pin) whose=user ;;
    generate-key-pair | create-private-object) whose=user after=yes ;;
    set-officer-pin | init-token) whose=officer ;;
    init-pin) whose=officer after=yes ;;
  esac
  if [[ -n $whose ]] && ! old_counted=$(counted "$base" $whose); then
    violation "$operation: cannot count a wrong PIN"
    continue
  fi
  if [[ -n $after ]] && ! new_counted=$(counted "$run" $whose); then
    violation "$operation: cannot count a wrong PIN"
    continue
  fi

  for syscall in "${syscalls[@]}"; do
    points=0
    on_store=0
    declare -A outcomes=()
    calls=""
    for entry in "${modes[@]}"; do
      mode=${entry%%:*}
      action=${entry#*:}
      for ((n = 1; ; n++)); do
        description="$syscall #$n $mode"
        fresh
        inject "$work/output" "$work/trace" -e trace="$syscall" \
          -e inject="$syscall:$action:when=$n"
        total_runs=$((total_runs + 1))
        if [[ $mode == kill ]]; then
          line=$(grep -B1 -- '+++ killed by SIGKILL +++' "$work/trace" | head -1)
        else
          line=$(grep -- '(INJECTED)' "$work/trace" | head -1)
        fi
        if [[ -z $line ]]; then
          # Call n was never made: the writer ran to its end.
          check "$mode"
          if [[ $status -ne 0 || $result != new ]]; then
            violation "$operation $description: the writer did not complete unhindered"
          fi
          break
        fi
        if [[ $mode == kill && $status -ne 137 ]]; then
          violation "$operation $description: the writer was not killed (status $status)"
        fi
        check "$mode"
        [[ $mode != kill && $result == new && $status -eq 0 ]] && result=new+done
        outcomes[$mode $result]=$((${outcomes[$mode $result]:-0} + 1))
        echo "$operation $description on $(target "$line"): status $status, $result" >>"$runs_log"
        if [[ $mode == kill ]]; then
          points=$((points + 1))
          where=$(target "$line")
          if [[ $where != elsewhere ]]; then
            on_store=$((on_store + 1))
            calls+="$where $n"$'\n'
          fi
        fi
      done
    done
    total_points=$((total_points + points))
    store_points=$((store_points + on_store))
    printf '%-32s %-9s %6d %6d  %-26s %-32s %s\n' "$operation" "$syscall" "$points" "$on_store" \
      "${outcomes[kill old]:-0}/${outcomes[kill new]:-0}" \
      "$((${outcomes[enospc old]:-0} + ${outcomes[eio old]:-0}))/$((${outcomes[enospc new]:-0} + ${outcomes[eio new]:-0}))/$((${outcomes[enospc new+done]:-0} + ${outcomes[eio new+done]:-0}))" \
      "$(grouped "$calls")"
    unset outcomes
  done

  # The cleanup after a failed step of the store write: the temporary file
  # is unlinked, and the writer killed or failed there.
  fresh
  VEXA_SOFTTOKEN_DIR=$run strace -qq -f -y -o "$work/plan" -e trace=write,fsync,close,renameat \
    "$tool" "$module" write "$writer" >/dev/null 2>&1
  cleanup=0
  for syscall in write fsync close renameat; do
    n=$(grep -E "^[0-9]+ +$syscall\(" "$work/plan" | grep -n 'softtoken.store.new' | head -1 |
      cut -d: -f1)
    if [[ -z $n ]]; then
      violation "$operation: no $syscall of the temporary file"
      continue
    fi
    for unlinked in signal=KILL error=EIO; do
      description="$syscall #$n EIO, unlinkat $unlinked"
      fresh
      inject "$work/output" "$work/trace" -e trace="$syscall,unlinkat" \
        -e inject="$syscall:error=EIO:when=$n" -e inject="unlinkat:$unlinked:when=1"
      total_runs=$((total_runs + 1))
      if ! grep -qE '^[0-9]+ +unlinkat\(.*softtoken.store.new' "$work/trace"; then
        violation "$operation $description: the temporary file is not unlinked"
      fi
      check fail
      [[ $result == old ]] || violation "$operation $description: not the old state"
      echo "$operation $description: status $status, $result" >>"$runs_log"
      [[ $status -ne 0 ]] || violation "$operation $description: the writer said done"
      cleanup=$((cleanup + 1))
    done
  done
  total_points=$((total_points + cleanup / 2))
  store_points=$((store_points + cleanup / 2))
  printf '%-32s %-9s %6d %6d  %s\n' "$operation" "unlinkat" $((cleanup / 2)) $((cleanup / 2)) \
    "after a failed write, fsync, close or rename: killed or failed, old state each time"
done

echo
echo "== crash safety: $total_points points ($store_points on the store's files), $total_runs runs ($counted_runs with a PIN try counted and not reset), $failures violations"
((failures == 0))
