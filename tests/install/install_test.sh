#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_DIR VERSION
# Installs the build into a temporary prefix and checks the tree: the
# library with its SONAME, version and RUNPATH, the header, the tool, the
# modules next to the library, the pkg-config file and the CMake package
# config, each used by a consumer that builds and runs against the prefix.
# Then moves the prefix and checks that it still works.
set -uo pipefail
build=$1 consumer=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export VEXA_SOFTTOKEN_DIR=$work/store
unset LD_LIBRARY_PATH VEXA_SOFTTOKEN_STRICT

failures=0
pass() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
# check WHAT CMD...: the command succeeds.
check() {
  local what=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then pass "$what"; else
    fail "$what"
    sed 's/^/       /' "$work/check.log" | tail -15
  fi
}
# capture FILE WHAT CMD...: the command succeeds; its output is kept in FILE.
capture() {
  local file=$1
  shift
  check "$@"
  cp "$work/check.log" "$file"
}

check "cmake --install" cmake --install "$build" --prefix "$prefix"
pc=$(find "$prefix" -name vexa_tk.pc)
libdir=$(dirname "$(dirname "$pc")")
lib=$libdir/libvexa_tk_dll.so.$version

check "the library is installed as libvexa_tk_dll.so.$version" test -f "$lib"
check "libvexa_tk_dll.so.1 links to it" test "$(readlink "$libdir/libvexa_tk_dll.so.1")" = "libvexa_tk_dll.so.$version"
check "libvexa_tk_dll.so links to the SONAME" test "$(readlink "$libdir/libvexa_tk_dll.so")" = libvexa_tk_dll.so.1
check "its SONAME is libvexa_tk_dll.so.1" grep -q 'SONAME.*\[libvexa_tk_dll.so.1\]' <(readelf -d "$lib")
check "its RUNPATH is \$ORIGIN" grep -q 'RUNPATH.*\[\$ORIGIN\]' <(readelf -d "$lib")
check "the soft token lies next to it" test -f "$libdir/norvalep11v211.dll"
check "the personalisation stand-in lies next to it" test -f "$libdir/init_kelvoru_sc.dll"
check "the header is installed" cmp "$prefix/include/vexa_tk.h" "$(dirname "$0")/../../include/vexa_tk.h"
check "the CMake package config is installed" test -f "$libdir/cmake/vexa_tk/vexa_tkConfig.cmake"
check "the tool is installed" test -x "$prefix/bin/vexa"
check "the CLI reference is installed" test -f "$prefix/share/doc/vexa_tk/cli.md"

capture "$work/version" "vexa --version" "$prefix/bin/vexa" --version
check "... names $version" grep -q "vexa $version" "$work/version"
capture "$work/info" "vexa info binds the installed soft token" "$prefix/bin/vexa" info
check "... the one next to the installed library" \
  grep -qF "PKCS#11 module:   $libdir/norvalep11v211.dll" "$work/info"

# A consumer through find_package(vexa_tk CONFIG).
check "consumer: configure with find_package" \
  cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
check "consumer: build" cmake --build "$work/cmake-build"
capture "$work/consumer.out" "consumer (CMake): runs against the installed soft token" \
  "$work/cmake-build/consumer"
check "... and prints the serial number" grep -q '^serial [0-9A-F]' "$work/consumer.out"

# The same consumer through pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
check "pkg-config --modversion" test "$(pkg-config --modversion vexa_tk)" = "$version"
# shellcheck disable=SC2046
check "consumer: build with pkg-config's flags" \
  cc -Wall -Werror -o "$work/pc-consumer" "$consumer/main.c" $(pkg-config --cflags --libs vexa_tk) \
  -Wl,-rpath,"$(pkg-config --variable=libdir vexa_tk)"
check "consumer (pkg-config): runs" "$work/pc-consumer"

# The tree is relocatable: moved elsewhere, the tool still finds the library
# and the module, and pkg-config the new place.
mv "$prefix" "$work/moved"
check "moved: vexa info still binds the soft token" "$work/moved/bin/vexa" info
libdir=${libdir/$prefix/$work/moved}
check "moved: pkg-config follows" test "$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --variable=includedir vexa_tk)" -ef "$work/moved/include"

echo "$failures failed"
((failures == 0))
