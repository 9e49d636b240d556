#!/usr/bin/env bash
# Sets up the machine, builds the win32 build and runs the demo under Wine:
# a client that traces a real session over loopback sockets.  Arguments go
# to the demo (see --help).  Then it traces a program that knows nothing of
# WIRETAP and imports WS2_32 (the sample sample_ws2.exe) with
# `wiretap run`, and shows its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target wiretap_demo wiretap_cli wiretap_hook sample_ws2 >/dev/null
wine build/win32/bin/wiretap_demo.exe "$@"

echo
echo "== wiretap run: an unmodified program importing WS2_32, build/win32/samples/sample_ws2.exe"
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT
log="$log_dir/sample_ws2.log"
windows_log="Z:${log//\//\\}"
echo "\$ wine build/win32/bin/wiretap.exe run -o $windows_log -- build/win32/samples/sample_ws2.exe basic"
wine build/win32/bin/wiretap.exe run -o "$windows_log" -- build/win32/samples/sample_ws2.exe basic
echo
echo "----- its log: $windows_log -----"
cat "$log"
