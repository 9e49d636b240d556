#!/usr/bin/env bash
# The field check: a real socket program that nobody here prepared, traced.
#
# Fetches curl's source from Debian's source packages (deb-src entries
# needed: see docs/field-check.md), builds curl.exe for 32-bit Windows
# without TLS, out of the tree, and runs it under Wine through
# `wiretap run` against local servers on 127.0.0.1 and ::1, an
# unresolvable .invalid name and refused ports.  For each run it prints:
#   - the socket calls curl made (Wine's relay trace of WS2_32, taken in the
#     same run: the calls that reach WS2_32 from curl.exe itself, untraced,
#     and from the hook DLL's wrappers, traced; the byte-order helpers,
#     __WSAFDIsSet and WSAGetLastError/WSASetLastError aside) against the
#     lines of the log, and the share traced;
#   - what curl told its user on failure, and the log's warnings and errors;
#   - whether `wiretap report` (summary and --decode) understood every line.
# It ends with "field check: N passed, N failed".
#
# Not run by CI: it needs deb-src access and takes a few minutes.  Uses the
# win32 build of the tree it stands in (cmake --preset win32 and
# cmake --build --preset win32 first) and the host build's wiretap for
# the report (cmake --preset host; cmake --build --preset host).
#
# Environment: FIELD_DIR (work folder, default /tmp/wiretap-field),
# WINEPREFIX (default ~/.wine), FIELD_PORT (first of three loopback ports,
# default 18480), FIELD_KEEP=1 keeps the servers' and runs' files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${FIELD_DIR:-/tmp/wiretap-field}
port=${FIELD_PORT:-18480}
port6=$((port + 1))
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
export WINEDLLOVERRIDES="mscoree,mshtml="
wiretap_exe="$root/build/win32/bin/wiretap.exe"
wiretap_host="$root/build/host/bin/wiretap"
for f in "$wiretap_exe" "$wiretap_host"; do
  [ -e "$f" ] || { echo "field check: $f is missing: build the win32 and host presets first" >&2; exit 2; }
done
mkdir -p "$work/src" "$work/logs" "$work/www"

# ---- curl's source and a 32-bit build ----
if ! ls "$work"/src/curl-*/configure >/dev/null 2>&1; then
  echo "== curl: source from Debian"
  (cd "$work/src" && apt-get source --download-only curl >/dev/null) || {
    echo "field check: apt-get source curl failed: add a deb-src entry (docs/field-check.md)" >&2; exit 2; }
  orig=$(ls "$work"/src/curl_*.orig.tar.* | head -n 1)
  tar -xf "$orig" -C "$work/src"
fi
src=$(ls -d "$work"/src/curl-*/ | head -n 1)
curl_exe="$work/build32/src/curl.exe"
if [ ! -e "$curl_exe" ]; then
  echo "== curl: configure and build for i686-w64-mingw32 ($(basename "$src"))"
  mkdir -p "$work/build32"
  (cd "$work/build32" &&
   "$src/configure" --host=i686-w64-mingw32 --without-ssl --disable-shared --enable-static --enable-ipv6 \
     --without-zlib --without-libpsl --without-brotli --without-zstd --without-libidn2 --without-nghttp2 \
     --without-librtmp --without-libssh2 --disable-ldap --disable-ldaps --disable-manual --disable-docs \
     >configure.log 2>&1 && make -j "$(nproc)" >make.log 2>&1) || {
    echo "field check: the curl build failed: see $work/build32/configure.log and make.log" >&2; exit 2; }
fi
# curl's threads come from winpthreads' DLL when configure finds it
imports=$(i686-w64-mingw32-objdump -p "$curl_exe")
if grep -qi 'DLL Name: libwinpthread-1.dll' <<<"$imports"; then
  cp -f /usr/i686-w64-mingw32/lib/libwinpthread-1.dll "$(dirname "$curl_exe")/"
fi

# Wine's own services started now: a first start under the relay trace is
# slow enough to upset the start of the trace.
WINEDEBUG=-all wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

# ---- local servers, on loopback only; ended on exit ----
echo "hello from the field check" >"$work/www/index.txt"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "${FIELD_KEEP:-0}" != 1 ]; then rm -rf "$work/www"; fi
}
trap cleanup EXIT
(cd "$work/www" && exec python3 -m http.server "$port" --bind 127.0.0.1 >"$work/logs/http4.log" 2>&1) &
pids+=($!)
(cd "$work/www" && exec python3 -m http.server "$port6" --bind ::1 >"$work/logs/http6.log" 2>&1) &
pids+=($!)
# a TFTP responder (UDP: sendto and recvfrom) on both loopbacks
tftp_port=$((port + 2))
cat >"$work/tftp.py" <<'TFTP'
import socket, struct, sys, threading
# Answers each read request with one DATA block and waits for its ACK;
# loopback only, and it stops by itself.
def serve(family, host, port):
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.bind((host, port))
    s.settimeout(600)
    for _ in range(100):
        try:
            data, peer = s.recvfrom(1500)
        except OSError:
            return
        if data[:2] == b'\x00\x01':
            t = socket.socket(family, socket.SOCK_DGRAM)
            t.bind((host, 0))
            t.settimeout(5)
            t.sendto(struct.pack('!HH', 3, 1) + b'hello over tftp\n', peer)
            try:
                t.recvfrom(1500)
            except OSError:
                pass
            t.close()
port = int(sys.argv[1])
threading.Thread(target=serve, args=(socket.AF_INET6, '::1', port), daemon=True).start()
serve(socket.AF_INET, '127.0.0.1', port)
TFTP
python3 "$work/tftp.py" "$tftp_port" >"$work/logs/tftp.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  if python3 - "$port" "$port6" <<'EOF' 2>/dev/null; then break; fi
import socket, sys
socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1).close()
socket.create_connection(('::1', int(sys.argv[2])), 1).close()
EOF
  sleep 0.2
done

# Names for the resolver: a hosts file seen only by the runs that a private
# mount namespace holds (the machine's own /etc/hosts is not touched).
hosts="$work/hosts"
printf '127.0.0.1 localhost %s field4.test\n::1 field6.test\n::1 field46.test\n127.0.0.1 field46.test\n' "$(hostname)" >"$hosts"
names=1
unshare -m sh -c "mount --bind '$hosts' /etc/hosts" 2>/dev/null || names=0

# ---- the counter: relay trace against the log ----
counter="$work/count.py"
cat >"$counter" <<'EOF'
import collections, re, sys
relay, log = sys.argv[1], sys.argv[2]
aside = {'htonl', 'htons', 'ntohl', 'ntohs', 'WSAHtonl', 'WSAHtons', 'WSANtohl', 'WSANtohs',
         '__WSAFDIsSet', 'WSAGetLastError', 'WSASetLastError'}
# WS2_32 exports that Wine forwards to KERNEL32: the relay trace names the target
forwarded = {'ResetEvent': 'WSAResetEvent', 'SetEvent': 'WSASetEvent',
             'WaitForMultipleObjectsEx': 'WSAWaitForMultipleEvents'}
lines = open(relay, errors='replace').read().splitlines()
images, program = {}, None
for l in lines:
    m = re.match(r'([0-9a-f]+):[0-9a-f]+:trace:loaddll:build_module Loaded L"(.*?)" at ([0-9A-Fa-f]+): native', l)
    if m:
        name = m.group(2).split('\\')[-1].lower()
        images.setdefault(m.group(1), {})[name] = int(m.group(3), 16)
        if name.endswith('.exe') and name != 'wiretap.exe':
            program = (m.group(1), name)
if program is None:
    sys.exit('no program in the relay trace')
pid, exe = program
base, hook = images[pid][exe], images[pid].get('wiretap_hook.dll')
size = 0x100000   # both images are smaller
direct, wrapped = collections.Counter(), collections.Counter()
for l in lines:
    m = re.match(r'([0-9a-f]+):[0-9a-f]+:Call (ws2_32|KERNEL32)\.(\w+)\(.*\) ret=([0-9a-f]+)$', l)
    if not m or m.group(1) != pid:
        continue
    function, ret = m.group(3), int(m.group(4), 16)
    if m.group(2) == 'KERNEL32':
        if function not in forwarded:
            continue
        function = forwarded[function]
    if base <= ret < base + size:
        direct[function] += 1
    elif hook is not None and hook <= ret < hook + size:
        wrapped[function] += 1
logged = collections.Counter()
try:
    text = open(log, errors='replace').read().splitlines()
except OSError:
    sys.exit('  no log: ' + log)
for l in text:
    m = re.match(r'\S+ (INF|WRN|ERR): (\w+)\(', l)
    if m:
        logged[m.group(2)] += 1
total = traced = 0
rows = []
for f in sorted(set(direct) | set(wrapped) | set(logged)):
    if f in aside:
        continue
    calls = direct[f] + wrapped[f]
    total += calls
    traced += min(logged[f], calls)
    if direct[f] or logged[f] != calls:
        rows.append('    %s: %d calls, %d untraced, %d lines' % (f, calls, direct[f], logged[f]))
print('  socket calls %d, traced %d (%.1f %%)' % (total, traced, 100.0 * traced / total if total else 0.0))
for r in rows:
    print(r)
sys.exit(0 if total and traced * 100 >= 95 * total else 1)
EOF

passed=0
failed=0
check() {   # check WHAT COMMAND...: counts a passed or failed check
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "  FAILED: $what"; fi
}

# scenario NAME NS EXPECT CURL-ARGUMENTS...: NS 1 runs in the namespace with
# the names above; EXPECT: "ok", or a code that a WRN or ERR line must show.
scenario() {
  local name=$1 ns=$2 expect=$3; shift 3
  local log="$work/logs/$name.log" relay="$work/logs/$name.relay" rc=0
  if [ "$ns" = 1 ] && [ "$names" = 0 ]; then echo "== $name: skipped (no private mount namespace here)"; return; fi
  echo "== $name: curl $*"
  rm -f "$log"
  local run=(wine "$wiretap_exe" run -q -o "Z:${log//\//\\}" -- "$curl_exe" "$@")
  if [ "$ns" = 1 ]; then
    WINEDEBUG=+pid,+relay,+loaddll unshare -m sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$hosts" "${run[@]}" \
      >"$work/logs/$name.out" 2>"$relay" || rc=$?
  else
    WINEDEBUG=+pid,+relay,+loaddll "${run[@]}" >"$work/logs/$name.out" 2>"$relay" || rc=$?
  fi
  echo "  curl exited $rc"
  grep -a '^curl: ' "$relay" | sed 's/^/  curl said: /' || true
  check "$name: 95 % of the socket calls traced" python3 "$counter" "$relay" "$log"
  grep -E '^[^ ]+ (WRN|ERR): ' "$log" | sed 's/^/  /' || true
  if [ "$expect" = ok ]; then
    check "$name: curl succeeded" test "$rc" -eq 0
  else
    check "$name: curl failed" test "$rc" -ne 0
    check "$name: the failure stands in the log with its code $expect" \
      grep -qE "^[^ ]+ (WRN|ERR): .*\[$expect\]" "$log"
  fi
  # an address of 28 bytes (a sockaddr_in6) never reads as an IPv4 one
  check "$name: no IPv6 address read as IPv4" \
    bash -c "! grep -qE '[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+:[0-9]+, 28[,)]' '$log'"
  "$wiretap_host" report "$log" >"$work/logs/$name.summary" 2>"$work/logs/$name.report-errors" || true
  "$wiretap_host" report --decode "$log" >"$work/logs/$name.decode" 2>>"$work/logs/$name.report-errors" || true
  check "$name: wiretap report understood every line" bash -c "! grep -q 'not understood' '$work/logs/$name.report-errors'"
  check "$name: wiretap report decoded every line" \
    test "$(grep -c . "$log")" -eq "$(grep -c . "$work/logs/$name.decode")"
}

scenario ipv4 0 ok -sS "http://127.0.0.1:$port/index.txt"
# WIRETAP_DEBUG names the socket functions that curl imports untraced
WIRETAP_DEBUG=1 WINEDEBUG=-all wine "$wiretap_exe" run -o "Z:${work//\//\\}\\logs\\debug.log" -- "$curl_exe" -sS \
  "http://127.0.0.1:$port/index.txt" >/dev/null 2>"$work/logs/debug.err" || true
grep -F 'not traced' "$work/logs/debug.err" | sed 's/^/  /' || true
check "WIRETAP_DEBUG: every socket function that curl imports is traced" \
  bash -c "! grep -q 'not traced' '$work/logs/debug.err'"
scenario ipv6 0 ok -sS "http://[::1]:$port6/index.txt"
check "ipv6: the connect line shows [::1]:$port6" grep -qE "connect\([0-9]+, \[::1\]:$port6, 28\)" "$work/logs/ipv6.log"
grep -E 'connect\(|getpeername\(' "$work/logs/ipv6.log" 2>/dev/null | head -n 2 | sed 's/^/  /' || true
scenario post-ipv6 0 ok -sS -d field=check "http://[::1]:$port6/index.txt"
scenario name-ipv4 1 ok -sS "http://field4.test:$port/index.txt"
scenario name-ipv6 1 ok -sS "http://field6.test:$port6/index.txt"
scenario name-both 1 ok -sS "http://field46.test:$port6/index.txt"
grep -F 'getaddrinfo(' "$work/logs/name-both.log" 2>/dev/null | sed 's/^/  /' || true
scenario tftp-ipv4 0 ok -sS "tftp://127.0.0.1:$tftp_port/f.txt"
scenario tftp-ipv6 0 ok -sS "tftp://[::1]:$tftp_port/f.txt"
grep -E 'sendto\(|recvfrom\(' "$work/logs/tftp-ipv6.log" 2>/dev/null | head -n 2 | sed 's/^/  /' || true
# nobody answers: curl gives up, naming the code of its last failed call
scenario tftp-silent 0 10057 -sS --max-time 5 "tftp://127.0.0.1:$((port + 9))/f.txt"
scenario invalid 0 11001 -sS "http://nosuch.invalid/"
scenario refused-ipv4 0 10061 -sS "http://127.0.0.1:1/"
scenario refused-ipv6 0 10061 -sS "http://[::1]:1/"
scenario refused-both 1 10061 -sS "http://field46.test:1/"

echo "logs in $work/logs"
echo "field check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
