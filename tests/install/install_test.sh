#!/usr/bin/env bash
# What a user does with an installed WIRETAP, in a temporary folder of its
# own:
#   install_test.sh tree     SOURCE BUILD VERSION      the installed tree, file by file
#   install_test.sh consumer SOURCE BUILD VERSION      tests/consumer with find_package
#                                                     and with pkg-config, run under Wine
#   install_test.sh msvc     SOURCE BUILD VERSION      the same client linked MSVC-style
#                                                     (clang, lld-link) against WIRETAP.lib,
#                                                     by hand and through find_package
#   install_test.sh archive  SOURCE BUILD VERSION ARCHIVE SAMPLE
#                                                     the release archive unpacked into a
#                                                     fresh Wine prefix: wiretap.exe run, report
#   install_test.sh host     SOURCE BUILD VERSION      the host tree: the reader, its manual
#                                                     page, the documents, and the .deb
# The Windows modes take the build's tools from the environment (ctest sets
# them, tests/CMakeLists.txt): WIRETAP_TOOLCHAIN (its toolchain file),
# WIRETAP_CC (its C compiler), WIRETAP_OBJDUMP, and WIRETAP_DROPIN (1 when
# the build has the drop-in).
set -euo pipefail
mode=$1 source=$2 build=$3 version=$4
work=$(mktemp -d)
fresh_prefix=""
cleanup() {
  if [ -n "$fresh_prefix" ]; then WINEPREFIX=$fresh_prefix wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all

fail() { echo "FAIL: $*" >&2; exit 1; }
# Windows path of a Unix path, through Wine's Z: drive.
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }
# The bytes of a file's line N (its CR LF kept) against the expected text.
expect_line() {
  local file=$1 number=$2 expected=$3
  local actual
  actual=$(sed -n "${number}p" "$file" | od -An -c | tr -s ' ')
  local wanted
  wanted=$(printf '%s\r\n' "$expected" | od -An -c | tr -s ' ')
  [ "$actual" = "$wanted" ] || fail "$file line $number: expected '$expected' CR LF, found: $(sed -n "${number}p" "$file" | od -c | head -n 3)"
}
# A trace's log: started, the one traced call, stopped.
expect_log() {
  local log=$1 label=$2
  [ -f "$log" ] || fail "no log at $log"
  [ "$(wc -l <"$log")" -eq 3 ] || fail "$log: expected 3 lines, found: $(cat "$log")"
  grep -Eq "^$label INF: started process 0x[0-9A-F]+ trace on [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9:]{8}"$'\r'"\$" <(sed -n 1p "$log") \
    || fail "$log line 1: $(sed -n 1p "$log")"
  expect_line "$log" 2 "$label ERR: closesocket(-1) returned -1 [10038]"
  grep -Eq "^$label INF: stopped process 0x[0-9A-F]+ trace on " <(sed -n 3p "$log") || fail "$log line 3: $(sed -n 3p "$log")"
}
# The consumer's output: the library's version as DllGetVersion gives it.
expect_version_output() {
  local output=$1
  [ "$(cat "$output")" = "consumer: WIRETAP.DLL $version" ] || fail "consumer printed: $(cat "$output")"
}
install_tree() {
  cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
}
# Every version the installed documents show is this one.
documents_name_version() {
  local docs=$1 other
  other=$(grep -ohE '\b[0-9]+\.[0-9]{2}\.[0-9]+\b' "$docs/README.md" "$docs"/docs/*.md 2>/dev/null | sort -u | grep -vxF "$version" || true)
  [ -z "$other" ] || fail "the documents show another version: $other"
  grep -qF "Version $version." "$docs/README.md" || fail "README.md does not say 'Version $version.'"
}
documents() {
  echo "$1README.md"
  (cd "$source/docs" && find . -maxdepth 1 -name "*.md") | sed "s|^\./|$1docs/|"
}

case $mode in
tree)
  install_tree
  {
    printf '%s\n' bin/WIRETAP.DLL bin/WIRETAP_HOOK.DLL bin/wiretap.exe \
      include/wiretap.h lib/libwiretap.dll.a lib/WIRETAP.lib \
      lib/cmake/WIRETAP/WIRETAPConfig.cmake lib/cmake/WIRETAP/WIRETAPConfigVersion.cmake lib/pkgconfig/wiretap.pc
    if [ "${WIRETAP_DROPIN:-1}" = 1 ]; then printf '%s\n' bin/dropin/WSOCK32.DLL bin/dropin/WIRETAP.DLL; fi
    documents ""
  } | sort >"$work/expected"
  (cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/actual"
  diff -u "$work/expected" "$work/actual" || fail "the installed tree differs (- expected, + installed)"
  # The installed DLLs import only system DLLs.
  for dll in WIRETAP.DLL WIRETAP_HOOK.DLL wiretap.exe $([ "${WIRETAP_DROPIN:-1}" = 1 ] && echo dropin/WSOCK32.DLL); do
    imports=$("${WIRETAP_OBJDUMP:-i686-w64-mingw32-objdump}" -p "$work/prefix/bin/$dll" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
    for name in $imports; do
      case $name in KERNEL32.DLL | USER32.DLL | ADVAPI32.DLL | MSVCRT.DLL | SHELL32.DLL | WS2_32.DLL) ;;
      *) fail "$dll imports $name" ;;
      esac
    done
  done
  cmp "$source/include/wiretap.h" "$work/prefix/include/wiretap.h" || fail "include/wiretap.h differs from the source's"
  documents_name_version "$work/prefix"
  ;;

consumer)
  install_tree
  toolchain=${WIRETAP_TOOLCHAIN:-$source/cmake/toolchain-i686-w64-mingw32.cmake}
  cmake -S "$source/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure the consumer"; }
  cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build the consumer"; }
  (cd "$work/consumer" && wine consumer.exe "$(windows_path "$work/consumer.log")" </dev/null >"$work/output") \
    || fail "consumer.exe exited with $?"
  expect_version_output "$work/output"
  expect_log "$work/consumer.log" CONSUMER

  # A client that needs another major version is turned away, by name.
  mkdir "$work/major"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(major NONE)\nfind_package(WIRETAP 4 CONFIG REQUIRED)\n' \
    >"$work/major/CMakeLists.txt"
  if cmake -S "$work/major" -B "$work/major/build" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/major.log" 2>&1; then
    fail "find_package(WIRETAP 4) accepted version $version"
  fi
  grep -q "$version" "$work/major.log" || { cat "$work/major.log"; fail "find_package(WIRETAP 4) failed without naming $version"; }

  # pkg-config: the same client by hand, from wherever the tree was put.
  mv "$work/prefix" "$work/moved"
  export PKG_CONFIG_PATH="$work/moved/lib/pkgconfig" PKG_CONFIG_LIBDIR=""
  [ "$(pkg-config --modversion wiretap)" = "$version" ] || fail "pkg-config --modversion: $(pkg-config --modversion wiretap)"
  mkdir "$work/by-hand"
  # shellcheck disable=SC2046
  "${WIRETAP_CC:-i686-w64-mingw32-gcc-posix}" -o "$work/by-hand/consumer.exe" "$source/tests/consumer/consumer.c" \
    $(pkg-config --cflags wiretap) $(pkg-config --libs wiretap) -lws2_32 || fail "build with pkg-config"
  cp "$work/moved/bin/WIRETAP.DLL" "$work/by-hand/"
  (cd "$work/by-hand" && wine consumer.exe "$(windows_path "$work/by-hand.log")" </dev/null >"$work/output") \
    || fail "consumer.exe (pkg-config) exited with $?"
  expect_version_output "$work/output"
  expect_log "$work/by-hand.log" CONSUMER
  ;;

msvc)
  install_tree
  sdk=$source/tests/consumer/msvc_sdk
  mkdir "$work/msvc"
  cd "$work/msvc"
  # The system's import libraries, made as WIRETAP.lib is: mingw's own
  # (libkernel32.a) are refused by a /safeseh link like mingw's libwiretap.dll.a.
  for lib in kernel32 ws2_32; do llvm-dlltool -m i386 -k -d "$sdk/$lib.def" -l "$lib.lib"; done
  clang --target=i686-pc-windows-msvc -ffreestanding -fno-builtin -DCONSUMER_OWN_ENTRY -I"$sdk" \
    -I"$work/prefix/include" -c "$source/tests/consumer/consumer.c" -o consumer.obj
  # lld-link's defaults for a 32-bit program: /safeseh (as Visual Studio's
  # 32-bit projects set it), /dynamicbase, /nxcompat.  No C runtime: the
  # client's own entry point.
  link=(lld-link /nologo /subsystem:console /entry:ConsumerEntry /nodefaultlib consumer.obj kernel32.lib ws2_32.lib)
  if "${link[@]}" "$work/prefix/lib/libwiretap.dll.a" /out:refused.exe >"$work/refused.log" 2>&1; then
    fail "lld-link accepted mingw's import library: the link does not check safe exception handlers"
  fi
  grep -q "is not compatible with SEH" "$work/refused.log" || { cat "$work/refused.log"; fail "the mingw import library was refused for another reason"; }
  "${link[@]}" "$work/prefix/lib/WIRETAP.lib" /out:consumer_msvc.exe || fail "lld-link against WIRETAP.lib"
  cp "$work/prefix/bin/WIRETAP.DLL" .
  wine consumer_msvc.exe "$(windows_path "$work/msvc.log")" </dev/null >"$work/output" || fail "consumer_msvc.exe exited with $?"
  expect_version_output "$work/output"
  expect_log "$work/msvc.log" CONSUMER_MSVC

  # The same through the CMake package: with clang in MSVC mode it gives
  # WIRETAP.lib (mingw's import library would fail the link, as above).
  cmake -S "$source/tests/consumer" -B "$work/msvc-cmake" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_SYSTEM_PROCESSOR=X86 -DCMAKE_C_COMPILER=clang -DCMAKE_C_COMPILER_TARGET=i686-pc-windows-msvc \
    -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
    -DCMAKE_C_FLAGS="-ffreestanding -fno-builtin -DCONSUMER_OWN_ENTRY -I$sdk" \
    -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld-link -nostdlib -Wl,/nodefaultlib -Wl,/entry:ConsumerEntry -L$work/msvc" \
    -DCMAKE_C_STANDARD_LIBRARIES="$work/msvc/kernel32.lib" -DCMAKE_PREFIX_PATH="$work/prefix" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure the consumer in MSVC mode"; }
  cmake --build "$work/msvc-cmake" -v >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build the consumer in MSVC mode"; }
  grep -q "lib/WIRETAP.lib" "$work/build.log" || { cat "$work/build.log"; fail "the package gave no WIRETAP.lib in MSVC mode"; }
  (cd "$work/msvc-cmake" && wine consumer.exe "$(windows_path "$work/msvc-cmake.log")" </dev/null >"$work/output") \
    || fail "consumer.exe (MSVC mode, CMake) exited with $?"
  expect_version_output "$work/output"
  expect_log "$work/msvc-cmake.log" CONSUMER
  ;;

archive)
  archive_name=$5 sample=$6
  (cd "$build" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  [ -f "$work/packages/$archive_name.zip" ] || fail "no $archive_name.zip; cpack made: $(ls "$work/packages")"
  mkdir "$work/unpacked"
  (cd "$work/unpacked" && unzip -q "$work/packages/$archive_name.zip")
  tree=$work/unpacked/$archive_name
  [ -f "$tree/bin/wiretap.exe" ] || fail "the archive has no $archive_name/bin/wiretap.exe"
  # A program of the user's own, far from the build tree and the archive.
  mkdir "$work/program"
  cp "$sample" "$work/program/"
  program=$work/program/$(basename "$sample")
  fresh_prefix=$work/wine-prefix
  export WINEPREFIX=$fresh_prefix
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  [ "$(wine "$tree/bin/wiretap.exe" --version </dev/null | tr -d '\r')" = "wiretap $version (WIRETAP.DLL $version)" ] \
    || fail "wiretap.exe --version: $(wine "$tree/bin/wiretap.exe" --version </dev/null)"
  log=$work/sample.log
  wine "$tree/bin/wiretap.exe" run -q -o "$(windows_path "$log")" -- "$(windows_path "$program")" basic \
    </dev/null >"$work/run.out" 2>&1 || { cat "$work/run.out"; fail "wiretap.exe run exited with $?"; }
  label=$(basename "$sample" .exe | tr 'a-z' 'A-Z')
  grep -qF "$label ERR: closesocket(-1) returned -1 [10038]"$'\r' "$log" || fail "the log lacks the failed closesocket: $(cat "$log")"
  wine "$tree/bin/wiretap.exe" report "$(windows_path "$log")" </dev/null >"$work/report.out" 2>&1 \
    || { cat "$work/report.out"; fail "wiretap.exe report exited with $?"; }
  grep -Eq "^  closesocket .*10038 WSAENOTSOCK" <(tr -d '\r' <"$work/report.out") \
    || { cat "$work/report.out"; fail "the report's summary lacks closesocket's error by name"; }
  wine "$tree/bin/wiretap.exe" report --decode "$(windows_path "$log")" </dev/null >"$work/decoded.out" 2>&1 \
    || { cat "$work/decoded.out"; fail "wiretap.exe report --decode exited with $?"; }
  grep -qF "$label ERR: closesocket(-1) returned -1 [10038] WSAENOTSOCK" <(tr -d '\r' <"$work/decoded.out") \
    || { cat "$work/decoded.out"; fail "wiretap.exe report --decode lacks the named code"; }
  ;;

host)
  install_tree
  {
    echo bin/wiretap
    echo share/man/man1/wiretap.1
    documents share/doc/wiretap/
  } | sort >"$work/expected"
  (cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/actual"
  diff -u "$work/expected" "$work/actual" || fail "the installed tree differs (- expected, + installed)"
  documents_name_version "$work/prefix/share/doc/wiretap"
  [ "$("$work/prefix/bin/wiretap" --version)" = "wiretap $version (WIRETAP.DLL $version)" ] \
    || fail "wiretap --version: $("$work/prefix/bin/wiretap" --version)"
  # The manual page: roff without warnings, and it names this version.
  warnings=$(groff -man -Tutf8 -ww -z "$work/prefix/share/man/man1/wiretap.1" 2>&1)
  [ -z "$warnings" ] || fail "wiretap.1: $warnings"
  grep -q "wiretap $version" "$work/prefix/share/man/man1/wiretap.1" || fail "wiretap.1 does not name $version"
  # The installed reader reads a log.
  printf 'CLIENT INF: started process 0x24 trace on 12-22-2026 14:55:56\r\nCLIENT ERR: connect(48, 127.0.0.1:80, 16) returned -1 [10061]\r\n' >"$work/client.log"
  "$work/prefix/bin/wiretap" report --decode "$work/client.log" >"$work/decoded"
  grep -qF "CLIENT ERR: connect(48, 127.0.0.1:80, 16) returned -1 [10061] WSAECONNREFUSED" "$work/decoded" \
    || fail "wiretap report --decode: $(cat "$work/decoded")"
  # The .deb of the reader.
  (cd "$build" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  deb=$(ls "$work/packages"/wiretap_"$version"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no wiretap_${version}_ARCH.deb; cpack made: $(ls "$work/packages")"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version $(dpkg-deb -f "$deb" Version)"
  contents=$(dpkg-deb -c "$deb")
  for path in ./usr/bin/wiretap ./usr/share/man/man1/wiretap.1 ./usr/share/doc/wiretap/README.md; do
    grep -q " $path\$" <<<"$contents" || fail "$deb lacks $path: $contents"
  done
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
