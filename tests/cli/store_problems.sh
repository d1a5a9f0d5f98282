#!/usr/bin/env bash
# When the soft token refuses its store (VEXA_Initialize -2), vexa says that
# it was the store, names the folder and file and the setting that chose
# them, and what to do; no vague "check the module's configuration".
source "$(dirname "$0")/lib.sh"
PIN=(--pin-file "$WORK/user.pin")

# refused: the common words, the store file, the folder's setting, advice.
refused() {
  local what=$1 file=$2 setting=$3
  contains "$what: says the soft token refused its store" "$WORK/err" \
    "the soft token refused its store folder or file"
  contains "... names the store file" "$WORK/err" "$file"
  contains "... and the setting that chose its folder" "$WORK/err" "$setting"
  contains "... says to restore it from a copy" "$WORK/err" "restore"
  contains "... or to move it aside for a fresh token" "$WORK/err" "move it aside"
  check "... and not the vague advice" bash -c "! grep -q \"module's configuration\" '$WORK/err'"
}

STORE="$VEXA_SOFTTOKEN_DIR/softtoken.store"
make_key k1
cp "$STORE" good.store

# A damaged store file, three ways; each command that binds says the same.
while IFS='|' read -r damage command; do
  cp good.store "$STORE"
  case $damage in
    garbage) printf 'not a store' >"$STORE" ;;
    cut) head -c 100 good.store >"$STORE" ;;
    changed) flip_byte "$STORE" 40 ;;
  esac
  # shellcheck disable=SC2086
  expect 6 "a $damage store: $command" "$VEXA" $command
  refused "a $damage store" "$STORE" VEXA_SOFTTOKEN_DIR
done <<TABLE
garbage|info
cut|random 4
changed|key public --id k1 ${PIN[*]}
TABLE
cp good.store "$STORE"
ok "the store restored from its copy works again" "$VEXA" key public --id k1 "${PIN[@]}"

# A folder that cannot be made.
VEXA_SOFTTOKEN_DIR=/dev/null/store expect 6 "a store folder that cannot be made" "$VEXA" info
refused "a folder that cannot be made" /dev/null/store/softtoken.store VEXA_SOFTTOKEN_DIR

# The folder as the soft token finds it without VEXA_SOFTTOKEN_DIR.
mkdir -p data/vexa_tk
printf 'not a store' >data/vexa_tk/softtoken.store
expect 6 "a damaged store under XDG_DATA_HOME" \
  env -u VEXA_SOFTTOKEN_DIR XDG_DATA_HOME="$WORK/data" "$VEXA" info
refused "under XDG_DATA_HOME" "$WORK/data/vexa_tk/softtoken.store" XDG_DATA_HOME
mkdir -p home/.local/share/vexa_tk
printf 'not a store' >home/.local/share/vexa_tk/softtoken.store
expect 6 "a damaged store in the home folder" \
  env -u VEXA_SOFTTOKEN_DIR -u XDG_DATA_HOME HOME="$WORK/home" "$VEXA" info
refused "in the home folder" "$WORK/home/.local/share/vexa_tk/softtoken.store" HOME

finish
