#!/usr/bin/env bash
# Installs what the builds need on a Debian machine, when it is missing:
# CMake and Ninja, gcc, the mingw-w64 i686 cross compiler, 32-bit Wine,
# GoogleTest sources, Google Benchmark, clang with its sanitizer and
# fuzzer runtime, CLI11 and nlohmann-json (header-only, for the wiretap
# command), Chromium (the report page's test), and what the install and
# package tests use: llvm (llvm-dlltool, which makes WIRETAP.lib) and lld
# (lld-link, the MSVC-style link), pkgconf, unzip, groff-base (the manual
# page) and dpkg-dev (the .deb).  Then prepares a Wine
# prefix for the tests.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libcli11-dev nlohmann-json3-dev chromium time
  llvm lld pkgconf unzip groff-base dpkg-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine: a prefix of the project's own, no debug noise, no Mono or Gecko
# installers, and one persistent server for all test programs.
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-wiretap}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "setup: creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
