#!/usr/bin/env bash
# `sign --digest` and `verify --data --digest` take a message of any length:
# it is hashed as it is read, in bounded memory. The messages here (over 100
# MiB) are made on the fly by a generator and reach vexa through pipes.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")
SIZE=$((120 << 20))
message() { yes 'a line of a long message for vexa' | head -c "$SIZE"; }

make_key k1
"$VEXA" key public --id k1 --out k1.pem "${PIN[@]}" -q

expect 0 "sign --digest a 120 MiB message from standard input (--in -)" \
  "$VEXA" sign --id k1 --digest sha256 --in - --out big.sig "${PIN[@]}" < <(message)
expect 0 "... OpenSSL verifies the signature" \
  openssl dgst -sha256 -verify k1.pem -signature big.sig < <(message)
expect 0 "verify --data - --digest: the message from standard input" \
  "$VEXA" verify --pubkey k1.pem --in big.sig --data - --digest sha256 < <(message)
expect 0 "verify --data from a pipe given as a file" \
  "$VEXA" verify --pubkey k1.pem --in big.sig --data <(message) --digest sha512 --raw
expect 0 "verify --id --data from a pipe" \
  "$VEXA" verify --id k1 --in big.sig --data <(message) --digest sha256 "${PIN[@]}"
expect 7 "a message one byte longer does not verify" \
  "$VEXA" verify --pubkey k1.pem --in big.sig --data <(message; printf x) --digest sha256
expect 2 "the signature and the data cannot both come from standard input" \
  "$VEXA" verify --pubkey k1.pem --data - --digest sha256 </dev/null
expect 7 "without --digest, data longer than the signature block does not verify" \
  "$VEXA" verify --pubkey k1.pem --in big.sig --data <(head -c 300 /dev/zero)
contains "... and the message points to --digest" "$WORK/err" "--digest"

# Bounded memory: while the whole message has been read but not yet ended,
# the process has never held more than a small part of it. The peak is
# compared with that of the same command on a 1 MiB message, so that what
# the build itself adds (a sanitizer's shadow memory) does not count.
# The writer keeps the pipe open until the peak has been read; it stops at
# once if vexa does (its writes fail).
# peak_while_reading BYTES OUT: prints vexa's peak resident size in KiB.
peak_while_reading() {
  local bytes=$1 out=$2 pid writer
  rm -f in.fifo written done
  mkfifo in.fifo
  "$VEXA" sign --id k1 --digest sha256 --in in.fifo --out "$out" -q "${PIN[@]}" &
  pid=$!
  { SIZE=$bytes message; touch written; until [[ -e done ]]; do sleep 0.05; done; } >in.fifo &
  writer=$!
  for _ in $(seq 1200); do
    [[ -e written ]] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null
  touch done
  wait $writer
  wait $pid
}
small_kib=$(peak_while_reading $((1 << 20)) small.sig)
peak_kib=$(peak_while_reading "$SIZE" fifo.sig)
check "sign --digest read 120 MiB with a peak of ${peak_kib:-?} KiB resident, ${small_kib:-?} KiB for 1 MiB (at most 16 MiB more)" \
  test "${peak_kib:-999999}" -lt $((${small_kib:-0} + (16 << 10)))
same_file "... and signed the same message" big.sig fifo.sig

finish
