#!/usr/bin/env bash
# The one result-code table: the README's table is `vexa codes --format
# markdown` word for word, and the tool knows exactly the (code, export)
# pairs of the public header's table.
source "$(dirname "$0")/lib.sh"

sed -n '/^<!-- begin: vexa codes --format markdown -->$/,/^<!-- end: vexa codes -->$/p' \
  "$VEXA_SOURCE_DIR/README.md" | sed '1d;$d' >readme.table
check "the README has the table between its markers" test -s readme.table
"$VEXA" codes --format markdown >tool.table
if cmp -s tool.table readme.table; then
  pass "the README's table is vexa codes --format markdown"
else
  fail "the README's table differs from vexa codes --format markdown:"
  diff tool.table readme.table | head -20
fi

# Header rows: " *    -46   VEXA_WriteData/SetPublicKeyCert C_OpenSession". A
# name after "/" abbreviates the delegating export.
awk '/^ \* +-?[0-9]+ +VEXA_/ {
  n = split($3, names, "/")
  for (i = 1; i <= n; i++) {
    name = names[i]
    if (name == "SessionKey") name = "GenerateSessionKey"
    if (name !~ /^VEXA_/) name = "VEXA_" name
    print $2 "\t" name
  }
}' "$VEXA_SOURCE_DIR/include/vexa_tk.h" | sort -u >header.pairs
check "the header's table was read" test "$(wc -l <header.pairs)" -gt 50
"$VEXA" codes --format tsv | cut -f1,2 | sort -u >tool.pairs
if cmp -s header.pairs tool.pairs; then
  pass "vexa codes knows the header's (code, export) pairs, no more, no fewer"
else
  fail "vexa codes and the header differ (< header, > tool):"
  diff header.pairs tool.pairs
fi

# Every row explains itself: the tsv's last column is a sentence with advice.
if "$VEXA" codes --format tsv | awk -F'\t' '$5 !~ /: ./ { bad = 1 } END { exit bad }'; then
  pass "every row says what failed and what to do"
else
  fail "a row lacks its explanation"
fi

finish
