#!/usr/bin/env bash
# Sets up the machine, builds the win32 build and runs the demo under Wine:
# a client that traces a real session over loopback sockets.  Arguments go
# to the demo (see --help).  It ends with the summary of the demo's own log
# (wiretap.exe report, of the same build, under Wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target wiretap_demo wiretap_cli >/dev/null
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
wine build/win32/bin/wiretap_demo.exe "$@" | tee "$output" || status=$?
# The demo names its main thread's log (a Windows path) in its output.
log=$(sed -n 's/^main thread log: *//p' "$output" | tr -d '\r' | head -n 1)
if [ "$status" -eq 0 ] && [ -n "$log" ]; then
  echo
  echo "----- wiretap report $log -----"
  wine build/win32/bin/wiretap.exe report "$log" | tr -d '\r'
fi
exit "$status"
