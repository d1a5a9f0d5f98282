# Shared helpers of the project's scripts.

# ensure_packages PKG...: installs the Debian packages that are missing.
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
}

# tpm2-pkcs11 over a software TPM (scripts/tpm2), the interoperability
# suite's refusing module.
TPM2_PACKAGES=(swtpm tpm2-abrmd libtss2-tcti-tabrmd0 dbus-daemon tpm2-tools libtpm2-pkcs11-1
  libtpm2-pkcs11-tools)

# The packages every build needs.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev googletest
  libbenchmark-dev libssl-dev libcli11-dev clang-format opencryptoki opensc openssl softhsm2 strace
  "${TPM2_PACKAGES[@]}")

stage() {
  echo
  echo "== $*"
}

# test_windows_dll PRESET WINEARCH: cross-compiles the preset's DLL, test
# module and test programs with mingw-w64 and runs its tests under Wine, in
# a prefix of that architecture (win32 or win64) of its own in the build
# tree: build/PRESET/wineprefix.
test_windows_dll() {
  local preset=$1 arch=$2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  export WINEDEBUG=-all WINEARCH="$arch" WINEPREFIX="$PWD/build/$preset/wineprefix"
  if [[ ! -d "$WINEPREFIX" ]]; then
    echo "creating the $arch Wine prefix in build/$preset (first run only)"
    wineboot --init >/dev/null 2>&1 || true
  fi
  ctest --preset "$preset" -j2
}
