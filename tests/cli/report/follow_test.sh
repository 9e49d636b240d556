#!/bin/sh
# wiretap report --follow on a real file: lines already there, lines
# appended, the log deleted and made again, then SIGTERM ends it with exit
# code 0.  Output to a file: no colour, codes named.
#   follow_test.sh WIRETAP SOURCE-DIR
set -eu
wiretap=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wiretap-follow-test.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
log="$work/trace.log"
out="$work/out.txt"
line() { printf 'APP %s: %s\r\n' "$1" "$2" >>"$log"; }
# waits up to 10 s for the output (or the file $2) to hold a text
wait_for() {
  i=0
  while ! grep -qF -- "$1" "${2:-$out}" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
      echo "FAIL: no \"$1\" in ${2:-the output} within 10 s; it holds:" >&2; cat "${2:-$out}" >&2; exit 1
    fi
    sleep 0.1
  done
}

# A log that is not there yet: said once on standard error, then waited
# for, and read from its start (no note of a cut) when it comes.
later="$work/later.log"
NO_COLOR= "$wiretap" report --follow "$later" >"$out" 2>"$work/err.txt" &
pid=$!
wait_for "wiretap: cannot read $later: No such file or directory; waiting for it" "$work/err.txt"
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do printf 'APP INF: listen(%d, 5) returned 0\r\n' "$n"; done >"$later"
wait_for "listen(12, 5)"
kill -TERM "$pid"
wait "$pid" || { echo "FAIL: exit code $? after SIGTERM" >&2; exit 1; }
pid=
[ "$(wc -l <"$out" | tr -d ' ')" -eq 12 ] || { echo "FAIL: a log made while followed is not read from its start:" >&2; cat "$out" >&2; exit 1; }
[ "$(cat "$work/err.txt")" = "wiretap: cannot read $later: No such file or directory; waiting for it" ] || {
  echo "FAIL: standard error holds more than the one note:" >&2; cat "$work/err.txt" >&2; exit 1; }
echo "ok: a log not there yet is said once, waited for and read from its start"

for n in 1 2 3 4 5 6 7 8 9 10 11 12; do line INF "listen($n, 5) returned 0"; done
# A file of its own: the background start truncates its output only when
# its shell gets to it, and the first run's output holds "listen(12, 5)"
# too, so a shared file could be taken for the first look.
out="$work/out-appended.txt"
NO_COLOR= "$wiretap" report --follow "$log" >"$out" 2>"$work/err-appended.txt" &
pid=$!
wait_for "listen(12, 5)"
line ERR "connect(7, 127.0.0.1:1, 16) returned -1 [10061]"
wait_for "[10061] WSAECONNREFUSED"
printf 'APP INF: closesocket(7) ' >>"$log"     # half a line: held back until its end arrives
sleep 0.5
printf 'returned 0\r\n' >>"$log"
wait_for "closesocket(7) returned 0"
rm "$log"
wait_for "wiretap: cannot read $log: No such file or directory; waiting for it" "$work/err-appended.txt"
line WRN "recv(8, 0x10, 64, 0) returned -1 [10035]"
wait_for "[10035] WSAEWOULDBLOCK"
echo "garbage" >>"$log"
line INF "closesocket(8) returned 0"
wait_for "closesocket(8)"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || { echo "FAIL: exit code $rc after SIGTERM" >&2; exit 1; }

expected="$work/expected.txt"
{
  for n in 3 4 5 6 7 8 9 10 11 12; do echo "APP INF: listen($n, 5) returned 0"; done
  echo "APP ERR: connect(7, 127.0.0.1:1, 16) returned -1 [10061] WSAECONNREFUSED"
  echo "APP INF: closesocket(7) returned 0"
  echo "APP WRN: recv(8, 0x10, 64, 0) returned -1 [10035] WSAEWOULDBLOCK"
  echo "garbage"
  echo "APP INF: closesocket(8) returned 0"
} >"$expected"
if ! cmp -s "$expected" "$out"; then
  echo "FAIL: the followed lines differ:" >&2; diff "$expected" "$out" >&2 || true; exit 1
fi
grep -qF "wiretap: 1 line not understood, at $log:2" "$work/err-appended.txt" || {
  echo "FAIL: the line not understood is not reported:" >&2; cat "$work/err-appended.txt" >&2; exit 1; }
if grep -q "$(printf '\033')" "$out"; then echo "FAIL: colour in a file" >&2; exit 1; fi
echo "ok: followed 15 lines across a deleted and recreated log; SIGTERM ends it with 0"
