#!/usr/bin/env bash
# wiretap run with a log that cannot take every line: past RLIMIT_FSIZE
# (SIGXFSZ ignored) the system refuses what goes past the limit, as a full
# disk does.  Each case fills the log to ROOM bytes short of the limit and
# traces the sample; then: every line that reached the log is whole (no
# fragment: a refused append is cut back), the lines kept and the lines
# that wiretap says were lost make the lines of a run with room, and the
# exit code is 120 for a program that ended with 0, the program's own
# otherwise.
# Usage: wine_full_log_test.sh WIRETAP.exe SAMPLE.exe
set -euo pipefail
wiretap=$1
sample=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/wiretap-full-log.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# The Wine server must not start under the limit (it saves the registry on
# exit): it is running already, or started here first and lingers 10 s
# after its last client.
wineserver -p10 2>/dev/null || true
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1: want [$3], got [$2]"; fail=1; else echo "ok: $1"; fi; }
label=SAMPLE_WS2
limit=2048    # ulimit -f 2: 2 KiB
# case: room in bytes, the sample's exit code, wiretap's
for c in "2 0 120" "400 0 120" "400 3 3"; do
  set -- $c
  room=$1 code=$2 want_rc=$3
  echo "== room $room, the program's code $code"
  rm -f ref.log full.log err.txt
  wine "$wiretap" run -q -o "$(winepath -w "$dir/ref.log")" -- "$sample" basic "$code" >/dev/null 2>&1 || true
  ref_lines=$(tr -d '\r' <ref.log | wc -l)
  head -c $((limit - room - 2)) /dev/zero | tr '\0' x >full.log
  printf '\r\n' >>full.log
  cp full.log before.log
  winlog=$(winepath -w "$dir/full.log")
  rc=0
  ( trap '' XFSZ; ulimit -f $((limit / 1024)); exec wine "$wiretap" run -q -o "$winlog" -- "$sample" basic "$code" ) \
    >/dev/null 2>err.txt || rc=$?
  check "exit code" "$rc" "$want_rc"
  # the log begins with what it held, and ends at a line end
  check "the log begins as it was" "$(head -c "$(stat -c %s before.log)" full.log | cmp -s - before.log && echo same)" same
  check "the log ends in CR LF" "$(tail -c 2 full.log | od -An -c | tr -d ' ')" '\r\n'
  kept=$(tail -c +"$(( $(stat -c %s before.log) + 1 ))" full.log)
  kept_lines=$(printf '%s' "$kept" | tr -d '\r' | grep -c . || true)
  whole=$(printf '%s' "$kept" | tr -d '\r' | grep -c "^$label \(INF\|WRN\|ERR\): " || true)
  check "every line kept is whole" "$whole" "$kept_lines"
  glued=$(printf '%s' "$kept" | grep -c ".$label " || true)
  check "no line holds a fragment of another" "$glued" 0
  crs=$(printf '%s' "$kept" | tr -cd '\r' | wc -c)
  check "each line kept ends in CR LF" "$crs" "$kept_lines"
  said=$(grep -c . err.txt || true)
  check "one message on standard error" "$said" 1
  msg=$(head -1 err.txt | tr -d '\r')
  lost=$(printf '%s' "$msg" | sed -n "s/^wiretap: \([0-9]*\) lines\{0,1\} lost: .* (\(.*\))\$/\1/p")
  where=$(printf '%s' "$msg" | sed -n "s/^wiretap: [0-9]* lines\{0,1\} lost: .* (\(.*\))\$/\1/p")
  check "the message counts the lines lost and names the log" "$where" "$winlog"
  check "lines kept and lost make the lines of a run with room ($msg)" "$((kept_lines + ${lost:-0}))" "$ref_lines"
  if [ "$room" -lt 40 ]; then check "no line fits: the log is as it was" "$kept_lines" 0; fi
done
exit $fail
