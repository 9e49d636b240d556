#!/bin/sh
# wiretap report --html in a real browser: Debian's headless Chromium loads
# the page from a file, the rendered rows are counted in its DOM, and a
# screenshot is taken.  Fails when Chromium is missing.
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
# The second label of the fixture is a script: it must stay text.
check "scripts in the rendered page" "$(grep -c '<script' "$work/dom.html" || true)" 0
grep -q '&lt;script&gt;alert(1)&lt;/script&gt;' "$work/dom.html" || { echo "FAIL: the log's text is not shown as text" >&2; exit 1; }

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
