#!/usr/bin/env bash
# Sets up the machine, builds the win32 build (win64
# on a machine that runs no 32-bit programs) and runs the demo under Wine:
# a client that traces a real session over loopback sockets.  Arguments go
# to the demo (see --help).  Then it traces a program that knows nothing of
# WIRETAP and imports WS2_32 (the sample sample_ws2.exe) with `wiretap run`
# and shows its log, and it ends with the summary of the demo's own log
# (wiretap.exe report, of the same build, under Wine).  It also builds what
# the README sends a reader to next: the drop-in WSOCK32.DLL
# (build/win32/dropin/) with a sample program that imports WSOCK32
# (build/win32/samples/sample_wsock.exe), the host build's reader, build/host/bin/wiretap,
# which it runs on the demo's log too: everything that `cmake --install`
# of either build installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/setup.sh
# A machine whose kernel runs no 32-bit programs shows the 64-bit build.
width=win32
if [ -n "${WIRETAP_NO_32BIT:-}" ]; then
  width=win64
  echo "demo: this machine runs no 32-bit programs: the demo of the win64 build"
fi
cmake --preset "$width" >/dev/null
cmake --build --preset "$width" -j "$(nproc)" --target wiretap_demo wiretap_cli wiretap_hook wiretap_dropin wiretap_msvc_implib sample_ws2 sample_wsock >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" --target wiretap_cli >/dev/null
# --help (or -h) is the demo's usage and nothing more.
for arg in "$@"; do
  case "$arg" in
    --help|-h) exec wine build/$width/bin/wiretap_demo.exe --help ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each run starts with a fresh log of its own, kept in build/demo/ for a look
# afterwards, unless a --log is given: the library appends, so the default
# log in the temporary folder would hold every earlier run too.
demo_args=("$@")
given_log=0
for arg in "$@"; do [ "$arg" = "--log" ] && given_log=1; done
if [ "$given_log" -eq 0 ]; then
  mkdir -p build/demo
  rm -f build/demo/DEMO.LOG build/demo/DEMO-THREAD.LOG
  demo_log_unix="$root/build/demo/DEMO.LOG"
  demo_args=(--log "Z:${demo_log_unix//\//\\}" "$@")
fi
status=0
wine build/$width/bin/wiretap_demo.exe "${demo_args[@]}" | tee "$work/demo-output.txt" || status=$?
[ "$status" -eq 0 ] || exit "$status"
# The demo names its main thread's log (a Windows path) in its output.
demo_log=$(sed -n 's/^main thread log: *//p' "$work/demo-output.txt" | tr -d '\r' | head -n 1)

echo
echo "== wiretap run: an unmodified program importing WS2_32, build/$width/samples/sample_ws2.exe"
log="$work/sample_ws2.log"
windows_log="Z:${log//\//\\}"
echo "\$ wine build/$width/bin/wiretap.exe run -o $windows_log -- build/$width/samples/sample_ws2.exe basic"
wine build/$width/bin/wiretap.exe run -o "$windows_log" -- build/$width/samples/sample_ws2.exe basic
echo
echo "----- its log: $windows_log -----"
cat "$log"

if [ -n "$demo_log" ]; then
  echo
  echo "----- wiretap report $demo_log -----"
  wine build/$width/bin/wiretap.exe report "$demo_log" | tr -d '\r'
fi

if [ -n "$demo_log" ]; then
  echo
  echo "----- build/host/bin/wiretap report --severity WRN,ERR --decode (the same log, read on Linux) -----"
  build/host/bin/wiretap report --severity WRN,ERR --decode "$(winepath -u "$demo_log" 2>/dev/null)"
fi

echo
echo "Built for what comes next (README.md):"
echo "  build/$width/bin/      WIRETAP.DLL, WIRETAP_HOOK.DLL, wiretap.exe (run, report)"
echo "  build/$width/dropin/     the drop-in WSOCK32.DLL (the engine linked in: no WIRETAP.DLL needed)"
echo "  build/host/bin/wiretap  the log reader for Linux"
echo "  cmake --install build/$width --prefix DIR   the tree to link against (docs/linking.md)"
