#!/usr/bin/env bash
# wiretap report --follow of the win32 build on a log larger than 2 GiB
# (sparse: a hole of 2 GiB, then lines): the lines past 2 GiB are shown,
# and so is a line appended while it follows.
#   follow_large_test.sh WIRETAP.exe
set -euo pipefail
wiretap=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/wiretap-follow-large.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
log="$dir/big.log"
out="$dir/out.txt"
truncate -s $((2 * 1024 * 1024 * 1024 + 4096)) "$log"
printf '\r\n' >>"$log"
for n in 1 2 3; do printf 'APP INF: listen(%d, 5) returned 0\r\n' "$n" >>"$log"; done
# waits up to 120 s for the output to hold a text
wait_for() {
  i=0
  while ! grep -qF -- "$1" "$out" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 1200 ]; then
      echo "FAIL: no \"$1\" in the output within 120 s; standard error holds:" >&2; cat "$dir/err.txt" >&2; exit 1
    fi
    sleep 0.1
  done
  echo "ok: $1"
}
wineserver -p10 2>/dev/null || true
wine "$wiretap" report --follow "$(winepath -w "$log")" >"$out" 2>"$dir/err.txt" &
pid=$!
wait_for "listen(3, 5) returned 0"
printf 'APP ERR: connect(7, 127.0.0.1:1, 16) returned -1 [10061]\r\n' >>"$log"
wait_for "connect(7, 127.0.0.1:1, 16) returned -1 [10061] WSAECONNREFUSED"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=
# The hole is one line of NUL bytes, cut at 16 KiB: shown once, escaped.
lines=$(tr -d '\r' <"$out" | wc -l)
[ "$lines" -eq 5 ] || { echo "FAIL: $lines lines shown, expected 5 (the cut line, 3, the appended one)" >&2; exit 1; }
first=$(head -n 1 "$out" | tr -d '\r')
[ "${#first}" -eq $((16384 * 4)) ] || { echo "FAIL: the first line is ${#first} characters, expected 16384 escaped NULs" >&2; exit 1; }
echo "ok: a log of more than 2 GiB followed by the win32 build"
