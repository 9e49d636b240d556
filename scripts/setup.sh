#!/usr/bin/env bash
# Installs what the builds need on a Debian machine, when it is missing:
# CMake and Ninja, gcc, the mingw-w64 i686 and x86_64 cross compilers,
# Wine with both its halves (32-bit and 64-bit),
# GoogleTest sources, Google Benchmark, clang with its sanitizer and
# fuzzer runtime, CLI11 and nlohmann-json (header-only, for the wiretap
# command), Chromium (the report page's test), and what the install and
# package tests use: llvm (llvm-dlltool, which makes WIRETAP.lib) and lld
# (lld-link, the MSVC-style link), pkgconf, unzip, groff-base (the manual
# page) and dpkg-dev (the .deb).  Then prepares a Wine prefix for the
# tests: a 64-bit one (WINEARCH=win64), which runs 64-bit programs and,
# through WoW64, 32-bit ones with their system DLLs in syswow64, as 64-bit
# Windows does.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 wine32-preloader:i386 wine64-preloader
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libcli11-dev nlohmann-json3-dev chromium time
  llvm lld pkgconf unzip groff-base dpkg-dev
  tshark  # reads back the capture files of wiretap run --capture; its debconf question (setuid) takes its default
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

# A kernel without 32-bit support (some virtual machines) refuses every
# 32-bit ELF program, Wine's 32-bit loader among them ("Exec format
# error"), so no 32-bit Windows program can start there, and Debian's
# `wine`, which starts through that loader, starts nothing.  Such a
# machine runs the 64-bit programs through the 64-bit loader alone (a
# `wine` of the build folder's, first on PATH), and WIRETAP_NO_32BIT=1
# tells the test script to build the 32-bit programs without running them.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  unset WIRETAP_NO_32BIT
else
  export WIRETAP_NO_32BIT=1
  wine64_only="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wine64-only"
  mkdir -p "$wine64_only"
  printf '%s\n' '#!/bin/sh' 'export WINELOADER=/usr/lib/wine/wine64' 'exec /usr/lib/wine/wine64 "$@"' >"$wine64_only/wine"
  chmod +x "$wine64_only/wine"
  ln -sf wine "$wine64_only/wine-stable"   # what wineboot and the other tools start
  case ":$PATH:" in *":$wine64_only:"*) ;; *) export PATH="$wine64_only:$PATH" ;; esac
  echo "setup: this kernel runs no 32-bit programs: 64-bit Wine only, the 32-bit programs are built but not run"
fi

# Wine: a prefix of the project's own, no debug noise, no Mono or Gecko
# installers, and one persistent server for all test programs.
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-wiretap}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A prefix of older setups runs 32-bit programs only (its system.reg says
# "#arch=win32"): it cannot run the win64 build's tests.  It is moved aside,
# whole, to <prefix>.win32-<time> (nothing in it is lost) and a 64-bit
# prefix is made in its place.
if [ -f "$WINEPREFIX/system.reg" ] && grep -q '^#arch=win32' "$WINEPREFIX/system.reg"; then
  aside="$WINEPREFIX.win32-$(date +%Y%m%d%H%M%S)"
  echo "setup: $WINEPREFIX runs 32-bit programs only; moving it to $aside and making a 64-bit prefix"
  wineserver -k >/dev/null 2>&1 || true
  mv "$WINEPREFIX" "$aside"
fi
# A prefix made by the 64-bit loader alone has no 32-bit system DLLs
# (syswow64 without kernel32.dll): 32-bit programs fail to load there.
# It is moved aside the same way.
if [ -z "${WIRETAP_NO_32BIT:-}" ] && [ -f "$WINEPREFIX/system.reg" ] &&
  [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  aside="$WINEPREFIX.no32-$(date +%Y%m%d%H%M%S)"
  echo "setup: $WINEPREFIX has no 32-bit system DLLs; moving it to $aside and making a new prefix"
  wineserver -k >/dev/null 2>&1 || true
  mv "$WINEPREFIX" "$aside"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "setup: creating the Wine prefix $WINEPREFIX (64-bit, with WoW64)"
  WINEARCH=win64 wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
