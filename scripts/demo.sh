#!/usr/bin/env bash
# Sets up the machine, builds the win32 build and runs the demo under Wine:
# a client that traces a real session over loopback sockets.  Arguments go
# to the demo (see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target wiretap_demo >/dev/null
exec wine build/win32/bin/wiretap_demo.exe "$@"
