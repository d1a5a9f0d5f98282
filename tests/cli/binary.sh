#!/usr/bin/env bash
# Binary input and output are byte exact, through files and through pipes,
# and --hex writes the same bytes as hexadecimal.
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")

hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# Every byte value, NUL and line ends among them, in runs that stress text
# handling.
for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")"; done >all-bytes
printf 'line\r\nnext\n\0\0tail\n' >>all-bytes
check "the sample holds 274 bytes" test "$(stat -c %s all-bytes)" -eq 274

ok "data put from a file" "$VEXA" data put --label bin --in all-bytes
ok "data get to a file" "$VEXA" data get --label bin --out got-file
same_file "file to file" all-bytes got-file
"$VEXA" data put --label piped <all-bytes -q
"$VEXA" data get --label piped >got-pipe
same_file "standard input to standard output" all-bytes got-pipe
"$VEXA" data get --label piped --out - >got-dash
same_file "--out - is standard output" all-bytes got-dash
"$VEXA" data get --label piped --hex >got.hex
check "--hex writes the same bytes in hex" test "$(tr -d '\n' <got.hex)" = "$(hex_of all-bytes)"

: >empty
ok "an empty value" "$VEXA" data put --label empty --in empty
ok "... reads back" "$VEXA" data get --label empty --out empty.out
check "... as zero bytes" test "$(stat -c %s empty.out)" -eq 0

head -c 10240 /dev/urandom >largest
ok "10240 bytes, the most data get reads" "$VEXA" data put --label large --in largest
"$VEXA" data get --label large >largest.out
same_file "... come back whole" largest largest.out
expect 2 "10241 bytes are refused before they reach the token" \
  "$VEXA" data put --label large --in <(head -c 10241 /dev/zero)

"$VEXA" format --yes -q
"$VEXA" data get --label file_CSP >csp
check "the container record is 956 bytes" test "$(stat -c %s csp)" -eq 956
check "... beginning with its magic number" test "$(head -c 4 csp | od -An -tx1 | tr -d ' ')" = a4a3a2a1

# Signatures are deterministic: standard output and --out agree.
make_key k1
head -c 20 /dev/urandom >digest
"$VEXA" sign --id k1 --in digest --out sig-file "${PIN[@]}" -q
"$VEXA" sign --id k1 --in digest -q "${PIN[@]}" >sig-pipe
same_file "sign: standard output equals --out" sig-file sig-pipe
"$VEXA" sign --id k1 --in digest --hex -q "${PIN[@]}" >sig.hex
check "sign --hex" test "$(tr -d '\n' <sig.hex)" = "$(hex_of sig-file)"
"$VEXA" key public --id k1 --format der "${PIN[@]}" >pub-pipe
"$VEXA" key public --id k1 --format der --out pub-file "${PIN[@]}" -q
same_file "key public --format der: standard output equals --out" pub-file pub-pipe

# Pipes between commands: cipher both ways, RSA both ways.
KEY=00112233445566778899aabbccddeeff
"$VEXA" cipher encrypt --key $KEY --pad <all-bytes | "$VEXA" cipher decrypt --key $KEY --pad >round
same_file "cipher encrypt | cipher decrypt" all-bytes round
head -c 100 all-bytes >small
"$VEXA" encrypt --id k1 -q "${PIN[@]}" <small | "$VEXA" decrypt --id k1 -q "${PIN[@]}" >small.out
same_file "encrypt | decrypt" small small.out

"$VEXA" random 1000 >r1
check "random: exactly the bytes asked for" test "$(stat -c %s r1)" -eq 1000
"$VEXA" random 1000 >r2
check "random: two draws differ" test "$(hex_of r1)" != "$(hex_of r2)"
"$VEXA" random 16 --hex >r.hex
check "random --hex: 32 hex digits and a newline" grep -qxE '[0-9a-f]{32}' r.hex

finish
