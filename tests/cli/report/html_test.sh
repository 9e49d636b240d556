#!/bin/sh
# wiretap report --html in a real browser: Debian's headless Chromium loads
# the page from a file, the rendered rows are counted in its DOM, and a
# screenshot is taken.  Fails when Chromium is missing.  The timeline's
# geometry and zoom: timeline_test.py.
#   html_test.sh WIRETAP SOURCE-DIR     (WIRETAP_CHROMIUM names the browser)
set -eu
wiretap=$1
here=$2
browser=${WIRETAP_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "FAIL: Chromium not found (install the chromium package: scripts/setup.sh, or set WIRETAP_CHROMIUM)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/wiretap-html-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
page="$work/report.html"
"$wiretap" report --html "$page" "$here/fixture.log"
if grep -Eq '<script|src=|href=|https?:' "$page"; then
  echo "FAIL: the page refers to something outside it, or carries a script" >&2
  exit 1
fi

set -- --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile"
if [ "$(id -u)" -eq 0 ]; then set -- "$@" --no-sandbox; fi

"$browser" "$@" --dump-dom "file://$page" >"$work/dom.html" 2>"$work/chromium.log" || {
  echo "FAIL: chromium --dump-dom failed" >&2; tail -n 20 "$work/chromium.log" >&2; exit 1; }
count() { grep -o "class=\"$1\"" "$work/dom.html" | wc -l | tr -d ' '; }
check() {
  if [ "$2" != "$3" ]; then echo "FAIL: $1: $2, expected $3" >&2; exit 1; fi
  echo "ok: $1: $2"
}
# The fixture: 5 sockets (104, 132, 140, 120 of APP, 104 of the second
# label), 9 functions, 2 traces, 9 bars.
check "socket rows" "$(count socket-row)" 5
check "function rows" "$(count function-row)" 9
check "trace rows" "$(count trace-row)" 2
check "bars of the chart" "$(count bar)" 9
check "error calls" "$(count 'call err')" 1
check "warning calls" "$(count 'call wrn')" 1
# send on 140 after its closesocket: one chip, its code by name, marked.
check "calls after close" "$(count 'call err after-close')" 1
grep -q '>send 10038 WSAENOTSOCK (after close)</span>' "$work/dom.html" || {
  echo "FAIL: no chip 'send 10038 WSAENOTSOCK (after close)'" >&2; exit 1; }
grep -q '<td class="after-close">closed, then used 1x</td>' "$work/dom.html" || {
  echo "FAIL: socket 140 is not shown as used after its close" >&2; exit 1; }
echo "ok: the use after close is named on its socket"
# Hover: a chip's title is the whole line.
grep -q 'title="APP WRN: recv(140, 0x68f99c, 64, 0) returned -1 \[10035\]">recv 10035 WSAEWOULDBLOCK</span>' "$work/dom.html" || {
  echo "FAIL: the recv chip's hover is not its whole line" >&2; exit 1; }
echo "ok: a chip's hover is its whole line"
# Every error and warning, each with its whole line and code name.
check "error and warning rows" "$(count 'problem-row err')/$(count 'problem-row wrn')" 3/3
grep -q '<td>10038 WSAENOTSOCK</td><td><code>APP ERR: closesocket(-1) returned -1 \[10038\]</code></td>' "$work/dom.html" || {
  echo "FAIL: closesocket(-1) is not listed with its code name and line" >&2; exit 1; }
# The problems: a use after close, a call on INVALID_SOCKET, the failed host names.
check "problems" "$(count finding)" 4
for text in 'use after close: socket 140#3 of APP, closed at line 14, then send at line 15' \
            'call on an invalid socket (INVALID_SOCKET, -1): closesocket of APP' \
            'failed lookup: gethostbyname "wiretap-demo.invalid": 11001 WSAHOST_NOT_FOUND'; do
  grep -qF "$text" "$work/dom.html" || { echo "FAIL: no problem: $text" >&2; exit 1; }
done
echo "ok: the problems are named, failed host names included"
# The second label of the fixture is a script: it must stay text.
check "scripts in the rendered page" "$(grep -c '<script' "$work/dom.html" || true)" 0
grep -q '&lt;script&gt;alert(1)&lt;/script&gt;' "$work/dom.html" || { echo "FAIL: the log's text is not shown as text" >&2; exit 1; }

# A stamped log (wiretap run -t -T) of two threads: the timeline.
"$wiretap" report --html "$work/stamped.html" "$here/stamped.log"
"$browser" "$@" --dump-dom "file://$work/stamped.html" >"$work/stamped-dom.html" 2>>"$work/chromium.log" || {
  echo "FAIL: chromium --dump-dom of the stamped page failed" >&2; exit 1; }
scount() { grep -o "class=\"$1\"" "$work/stamped-dom.html" | wc -l | tr -d ' '; }
check "timeline marks" "$(scount 'mark inf')/$(scount 'mark wrn')/$(scount 'mark err')" 4/2/2
check "duration bars" "$(scount duration)" 8
check "lanes (socket 104, socket 108, other calls)" "$(scount lane)" 3
check "threads of the timeline" "$(scount thread-label)" 2
grep -qF '<title>2026-12-22 14:47:54.100600 [pid 1020 tid 36] APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] &lt;0.001200&gt;</title>' "$work/stamped-dom.html" || {
  echo "FAIL: the connect mark's hover is not its whole line" >&2; exit 1; }
echo "ok: a mark's hover is its whole line"
check "traces without an estimate note" "$(grep -c 'are estimates' "$work/stamped-dom.html" || true)" 0

# A socket number made again: one lane for each life of it, named by its socket_id.
{
  printf '2026-12-22 14:47:54.100000 [pid 7 tid 9] APP INF: socket(2, 1, 6) returned 104\r\n'
  printf '2026-12-22 14:47:54.200000 [pid 7 tid 9] APP INF: closesocket(104) returned 0\r\n'
  printf '2026-12-22 14:47:54.300000 [pid 7 tid 9] APP INF: socket(2, 2, 17) returned 104\r\n'
  printf '2026-12-22 14:47:54.400000 [pid 7 tid 9] APP INF: send(104, 0x1, 5, 0) returned 5\r\n'
} >"$work/lives.log"
"$wiretap" report --html "$work/lives.html" "$work/lives.log"
"$browser" "$@" --dump-dom "file://$work/lives.html" >"$work/lives-dom.html" 2>>"$work/chromium.log" || {
  echo "FAIL: chromium --dump-dom of the page of two lives failed" >&2; exit 1; }
check "lanes of two lives of socket 104" "$(grep -o 'class="lane"' "$work/lives-dom.html" | wc -l | tr -d ' ')" 2
for id in '104#1' '104#2'; do
  grep -qF ">socket $id</text>" "$work/lives-dom.html" || { echo "FAIL: no lane socket $id" >&2; exit 1; }
  grep -qF "<td class=\"num\">$id</td>" "$work/lives-dom.html" || grep -qF ">$id</td>" "$work/lives-dom.html" || {
    echo "FAIL: no row of socket $id" >&2; exit 1; }
done
echo "ok: one lane and one row per life of a socket"

# A hostile log: markup, a comment's start, a right-to-left override, C1
# controls and bytes that are not UTF-8 in its labels and host names.
label=$(printf 'A\342\200\256B<!--x')
{
  printf '%s INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n' "$label"
  printf '%s INF: socket(2, 1, 6) returned 104\r\n' "$label"
  printf '%s WRN: gethostbyname("</title></script><script>alert(1)</script>\235\302\233\377") returned NULL [11001]\r\n' "$label"
  printf '%s ERR: send(104, 0x1, 5, 0) returned -1 [10038]\r\n' "$label"
} >"$work/hostile.log"
"$wiretap" report --html "$work/hostile.html" "$work/hostile.log"
"$browser" "$@" --dump-dom "file://$work/hostile.html" >"$work/hostile-dom.html" 2>>"$work/chromium.log" || {
  echo "FAIL: chromium --dump-dom of the hostile page failed" >&2; exit 1; }
check "scripts and comments in the hostile page" "$(grep -c '<script\|<!--' "$work/hostile-dom.html" || true)" 0
check "overrides and C1 controls in the hostile page" \
  "$(grep -c "$(printf '\342\200\256\|\302\233\|\302\235')" "$work/hostile-dom.html" || true)" 0
grep -qF 'title="A�B&lt;!--x ERR: send(104, 0x1, 5, 0) returned -1 [10038]"' "$work/hostile-dom.html" || {
  echo "FAIL: the hostile send's hover is not its line, made safe" >&2; exit 1; }
echo "ok: the hostile log's text is shown as text"
# The same lines stamped: the timeline shows them, and its own script stays
# the page's only one.
sed 's/^/2026-12-22 14:47:54.100000 [pid 1020 tid 36] /' "$work/hostile.log" >"$work/hostile-stamped.log"
"$wiretap" report --html "$work/hostile-stamped.html" "$work/hostile-stamped.log"
"$browser" "$@" --dump-dom "file://$work/hostile-stamped.html" >"$work/hostile-stamped-dom.html" 2>>"$work/chromium.log" || {
  echo "FAIL: chromium --dump-dom of the stamped hostile page failed" >&2; exit 1; }
check "scripts in the stamped hostile page" "$(grep -o '<script' "$work/hostile-stamped-dom.html" | wc -l | tr -d ' ')" 1
check "comments in the stamped hostile page" "$(grep -c '<!--' "$work/hostile-stamped-dom.html" || true)" 0
grep -qF '<title>2026-12-22 14:47:54.100000 [pid 1020 tid 36] A�B&lt;!--x ERR: send(104, 0x1, 5, 0) returned -1 [10038]</title>' \
  "$work/hostile-stamped-dom.html" || { echo "FAIL: the hostile send's mark is not its line, made safe" >&2; exit 1; }
echo "ok: the hostile log's text is shown as text on the timeline"

shot="$work/shot.png"
"$browser" "$@" --screenshot="$shot" --window-size=1200,900 "file://$page" >>"$work/chromium.log" 2>&1 || {
  echo "FAIL: chromium --screenshot failed" >&2; tail -n 20 "$work/chromium.log" >&2; exit 1; }
[ -f "$shot" ] || { echo "FAIL: no screenshot" >&2; exit 1; }
size=$(wc -c <"$shot" | tr -d ' ')
signature=$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')
check "PNG signature" "$signature" 89504e470d0a1a0a
if [ "$size" -lt 10000 ]; then echo "FAIL: the screenshot is only $size bytes" >&2; exit 1; fi
echo "ok: screenshot of $size bytes"
if [ -n "${WIRETAP_KEEP_SCREENSHOT:-}" ]; then cp "$shot" "$WIRETAP_KEEP_SCREENSHOT"; fi
