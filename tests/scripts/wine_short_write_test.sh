#!/usr/bin/env bash
# A real short write under Wine: past RLIMIT_FSIZE (SIGXFSZ ignored) the
# system takes a line only up to the limit and refuses the rest.  The probe
# writes its started line into a log 22 bytes short of the limit, one more
# line (refused whole), moves the log aside and writes one more line and its
# stopped line into a fresh log: the part of the started line that the
# system took is cut back, so the moved log ends where it ended before, at
# a line end, and the fresh log holds the two later lines, whole.
# Usage: wine_short_write_test.sh PROBE.exe
set -euo pipefail
probe=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/wiretap-short-write.XXXXXX")
trap 'rm -rf "$dir"' EXIT
log="$dir/short.log"
printf 'x%.0s' $(seq 1000) >"$log"
printf '\r\n' >>"$log"
winlog=$(winepath -w "$log" 2>/dev/null)
# 1 KiB: 22 bytes left for the started line.  The Wine server must not
# start under the limit (it saves the registry on exit): it is running
# already, or started here first and lingers 10 s after its last client.
wineserver -p10 2>/dev/null || true
rc=0
( trap '' XFSZ; ulimit -f 1; exec wine "$probe" torn "$winlog" ) || rc=$?
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1"; echo "  want: $(printf %s "$3" | od -c | head -3)"; echo "  got:  $(printf %s "$2" | od -c | head -3)"; fail=1; else echo "ok: $1"; fi; }
check "the probe ends normally" "$rc" 0
label=WIRETAP_PROBE
old=$(od -An -c <"$log.old" | tr -d ' \n')
want_old=$( { printf 'x%.0s' $(seq 1000); printf '\r\n'; } | od -An -c | tr -d ' \n')
check "the moved log ends where it ended before: no part of the started line" "$old" "$want_old"
new=$(cat "$log")
first=$(printf '%s' "$new" | head -c 2 | od -An -c | tr -d ' \n')
check "the fresh log starts with a line, not with CR LF" "$first" "$(printf %s "$label" | head -c 2 | od -An -c | tr -d ' \n')"
line=$(printf '%s' "$new" | tr -d '\r' | sed -n 1p)
check "then the second line, whole" "$line" "$label INF: send(7, 0x0, 1, 0) returned 1"
stopped=$(printf '%s' "$new" | tr -d '\r' | sed -n 2p)
case "$stopped" in
  "$label INF: stopped process 0x"*" trace on "*) echo "ok: then the stopped line" ;;
  *) echo "FAIL: the second line is not the stopped line: $stopped"; fail=1 ;;
esac
lines=$(tr -d "\r" <"$log" | wc -l)
check "two line ends in the fresh log" "$lines" 2
crlf=$(od -An -c <"$log" | tr -d ' \n' | grep -o '\\r\\n' | wc -l)
check "each ends in CR LF" "$crlf" 2
exit $fail
