#!/bin/sh
# wiretap report --follow when the log is cut and written again past where
# it was read, between two looks: every new line is shown and standard
# error says the log is read again.  A line longer than 16 KiB is shown
# once, cut at 16 KiB, the same wherever it lies in the file (at its start,
# across a 64 KiB read, or written in two pieces while followed), and the
# same as wiretap report --decode shows it.
#   follow_cut_test.sh WIRETAP SOURCE-DIR
set -eu
wiretap=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wiretap-follow-cut.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
log="$work/trace.log"
out="$work/out.txt"
err="$work/err.txt"
# waits up to 10 s for the output to hold N lines
wait_lines() {
  i=0
  while [ "$(wc -l <"$out" | tr -d ' ')" -lt "$1" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
      echo "FAIL: $2: fewer than $1 lines within 10 s; the output holds:" >&2; cut -c1-100 "$out" >&2; exit 1
    fi
    sleep 0.1
  done
}
follow() {
  # Emptied here, not by the background start's own redirection, which
  # comes only when its shell gets to it: until then the last run's output
  # would be read as this one's.
  : >"$out"
  : >"$err"
  NO_COLOR= "$wiretap" report --follow "$log" >"$out" 2>"$err" &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || { echo "FAIL: exit code $? after SIGTERM" >&2; exit 1; }
  pid=
}
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. Cut and grown back past the old offset between two looks.
for n in 1 2 3; do printf 'APP INF: listen(%d, 5) returned 0\r\n' "$n" >>"$log"; done
follow
wait_lines 3 "the first lines"
for n in 11 12 13 14 15 16 17 18 19 20; do printf 'APP INF: closesocket(%d) returned 0\r\n' "$n"; done >"$work/new.log"
cat "$work/new.log" >"$log"     # cut to nothing and written again at once
wait_lines 13 "the lines after the cut"
stop
{
  for n in 1 2 3; do echo "APP INF: listen($n, 5) returned 0"; done
  for n in 11 12 13 14 15 16 17 18 19 20; do echo "APP INF: closesocket($n) returned 0"; done
} >"$work/expected.txt"
cmp -s "$work/expected.txt" "$out" || { diff "$work/expected.txt" "$out" >&2 || true; fail "lines lost across the cut"; }
grep -qF "wiretap: $log was cut or replaced: reading it again from its start" "$err" || { cat "$err" >&2; fail "no note of the cut"; }
echo "ok: a log cut and written again between two looks: 10 of 10 new lines, and a note"

# 2. A 20,000-byte line at the start and again after 61,200 bytes, between
# them three lines that make up those bytes.
long=$(head -c 20000 /dev/zero | tr '\0' x)
{
  printf '%s\r\n' "$long"
  for n in 13731 13731 13730; do printf '%s\r\n' "$(head -c "$n" /dev/zero | tr '\0' f)"; done
} >"$log"
[ "$(wc -c <"$log" | tr -d ' ')" -eq 61200 ] || fail "the test log is not 61,200 bytes before the second line"
printf '%s\r\n' "$long" >>"$log"
follow
wait_lines 5 "the long lines"
printf '%s' "$(head -c 10000 /dev/zero | tr '\0' y)" >>"$log"   # a long line in two pieces
sleep 0.5
printf '%s\r\n' "$(head -c 10000 /dev/zero | tr '\0' y)" >>"$log"
wait_lines 6 "the long line written in two pieces"
stop
[ "$(wc -l <"$out" | tr -d ' ')" -eq 6 ] || fail "$(wc -l <"$out") lines shown, expected 6"
cut16=$(head -c 16384 /dev/zero | tr '\0' x)
[ "$(sed -n 1p "$out")" = "$cut16" ] || fail "the line at the start is not cut at 16 KiB"
[ "$(sed -n 5p "$out")" = "$cut16" ] || fail "the line after 61,200 bytes is not cut as the one at the start"
[ "$(sed -n 6p "$out")" = "$(head -c 16384 /dev/zero | tr '\0' y)" ] || fail "the line written in two pieces is not one line cut at 16 KiB"
# Not one of these is a WIRETAP line: the log is shown, and said to be none (exit code 1).
status=0
"$wiretap" report --decode "$log" >"$work/decoded.txt" 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "--decode of a file with no WIRETAP line gave exit code $status, expected 1"
cmp -s "$work/decoded.txt" "$out" || fail "--decode and --follow show the long lines differently"
echo "ok: lines longer than 16 KiB: one line each, cut at 16 KiB wherever they lie, as --decode shows them"
