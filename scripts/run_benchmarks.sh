#!/usr/bin/env bash
# Builds the benchmarks of both builds (host Release, win32 Release), runs
# them (the win32 one under Wine) and prints the cost ratios, each measured
# within one run:
#   nobody traces / empty exported call           target <= 2
#   written line / open+write+close floor         target <= 1.15
#   filtered line / empty exported call           target <= 50
#   8-thread filtered rate / 1-thread rate        target >= 4 (on 8 or more cores)
# and lines per second with 1, 4 and 16 threads beside the direct appends;
# and for `wiretap run` (win32 under Wine, alternating rounds, medians):
#   start-up traced by wiretap run / untraced (one socket call)   target <= 1.3
#     (and beside it the same over wiretap.exe's own start plus the untraced one)
#   a filtered traced call, hook's wrapper / drop-in's wrapper     target <= 1.05
#
# Usage: scripts/run_benchmarks.sh [host|win32|launcher]   (all when no argument)
# Build directories: build/bench-host and build/bench-win32 (BENCH_BUILD_ROOT
# overrides build/).  The raw figures are kept in
# build/bench-host/wiretap_bench.json and build/bench-win32/wiretap_bench_win32.txt.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BENCH_BUILD_ROOT:-$root/build}"
host_dir="$build_root/bench-host"
win32_dir="$build_root/bench-win32"
which="${1:-both}"
cores="$(nproc)"

run_host() {
    cmake -S "$root" -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWIRETAP_BENCHMARKS=ON >/dev/null
    cmake --build "$host_dir" --target wiretap_bench >/dev/null
    echo "== host: $host_dir/bin/wiretap_bench"
    "$host_dir/bin/wiretap_bench" \
        --benchmark_repetitions=5 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_min_time=0.1 \
        --benchmark_display_aggregates_only=true \
        --benchmark_out="$host_dir/wiretap_bench.json" \
        --benchmark_out_format=json | grep -E '_median' | sort
    python3 - "$host_dir/wiretap_bench.json" "$cores" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))
cores = int(sys.argv[2])
med = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        med[b["run_name"]] = b
    if b.get("error_occurred"):
        sys.exit("benchmark failed: %s: %s" % (b["name"], b.get("error_message")))
def ns(name): return med[name]["real_time"]   # time_unit is ns for all of these
def rate(name): return med[name]["items_per_second"]
paired = med["BM_WrittenVsFloorPaired/manual_time"]
rows = [
    ("nobody traces / empty exported call", ns("BM_TracerNobodyTraces/real_time") / ns("BM_EmptyExportedCall/real_time"), "<=", 2),
    ("written line / open+write+close floor", paired["written_ns"] / paired["floor_ns"], "<=", 1.15),
    ("  the same, separate benchmarks", ns("BM_TracerWritten/real_time") / ns("BM_OpenWriteCloseFloor/real_time"), "<=", 1.15),
    ("filtered line / empty exported call", ns("BM_TracerFiltered/real_time/threads:1") / ns("BM_EmptyExportedCall/real_time"), "<=", 50),
    ("8-thread / 1-thread filtered rate", rate("BM_TracerFiltered/real_time/threads:8") / rate("BM_TracerFiltered/real_time/threads:1"), ">=", 4),
]
print()
print("host (median of 5, %d cores)" % cores)
print("  empty exported call %8.2f ns   nobody traces %8.2f ns   filtered %8.2f ns" % (
    ns("BM_EmptyExportedCall/real_time"), ns("BM_TracerNobodyTraces/real_time"), ns("BM_TracerFiltered/real_time/threads:1")))
print("  open+write+close    %8.0f ns   written line  %8.0f ns   (paired, call by call)" % (
    paired["floor_ns"], paired["written_ns"]))
print("  open+write+close    %8.0f ns   written line  %8.0f ns   (separate benchmarks)" % (
    ns("BM_OpenWriteCloseFloor/real_time"), ns("BM_TracerWritten/real_time")))
print("  failing open        %8.0f ns   line into an unopenable log %8.0f ns: the writer's own work %.0f ns" % (
    ns("BM_FailingOpenFloor/real_time"), ns("BM_TracerUnopenableLog/real_time"),
    ns("BM_TracerUnopenableLog/real_time") - ns("BM_FailingOpenFloor/real_time")))
print("  %-40s %8s  %s" % ("ratio", "measured", "target"))
for label, value, op, target in rows:
    if op == ">=" and label.startswith("8-thread") and cores < 8:
        verdict = "(fewer than 8 cores: not applicable)"
    else:
        ok = value <= target if op == "<=" else value >= target
        verdict = "met" if ok else "MISSED"
    print("  %-40s %8.2f  %s %g  %s" % (label, value, op, target, verdict))
print("  %-28s %12s %12s %7s" % ("lines per second", "traced", "direct", "ratio"))
for where, stem in (("separate logs", "SeparateLogs"), ("one shared log", "SharedLog")):
    for t in (1, 4, 16):
        lines = rate("BM_Lines%s/real_time/threads:%d" % (stem, t))
        floor = rate("BM_Floor%s/real_time/threads:%d" % (stem, t))
        print("  %-14s %2d thread(s) %12.0f %12.0f %7.2f" % (where, t, lines, floor, lines / floor))
EOF
}

run_win32() {
    cmake -S "$root" -B "$win32_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" -DWIRETAP_BENCHMARKS=ON >/dev/null
    cmake --build "$win32_dir" --target wiretap_bench_win32 >/dev/null
    echo "== win32 under Wine: $win32_dir/bin/wiretap_bench_win32.exe"
    (cd "$win32_dir/bin" && WINEDEBUG=-all wine ./wiretap_bench_win32.exe) | tr -d '\r' >"$win32_dir/wiretap_bench_win32.txt"
    grep -v '^RESULT' "$win32_dir/wiretap_bench_win32.txt"
    python3 - "$win32_dir/wiretap_bench_win32.txt" "$cores" <<'EOF'
import sys
cores = int(sys.argv[2])
r = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 3 and parts[0] == "RESULT":
        r[parts[1]] = float(parts[2])
if r.get("failed"):
    sys.exit("the win32 benchmark reported a failed check")
rows = [
    ("nobody traces / empty exported call", r["nobody_traces_ns"] / r["empty_ns"], "<=", 2),
    ("written line / open+write+close floor", r["paired_written_ns"] / r["paired_floor_ns"], "<=", 1.15),
    ("  the same, alternating rounds", r["written_ns"] / r["floor_ns"], "<=", 1.15),
    ("  written line / floor with LockFileEx", r["paired_written_ns"] / r["paired_locked_floor_ns"], "<=", 1.15),
    ("filtered line / empty exported call", r["filtered_ns"] / r["empty_while_tracing_ns"], "<=", 50),
    ("8-thread / 1-thread filtered rate", r["filtered_rate_8"] / r["filtered_rate_1"], ">=", 4),
]
print()
print("win32 under Wine (median of alternating rounds, %d cores)" % cores)
print("  writer's own work: line into an unopenable log %.0f ns - failing CreateFileA %.0f ns = %.0f ns" % (
    r["unopenable_ns"], r["failing_open_ns"], r["unopenable_ns"] - r["failing_open_ns"]))
print("  %-40s %8s  %s" % ("ratio", "measured", "target"))
for label, value, op, target in rows:
    if op == ">=" and label.startswith("8-thread") and cores < 8:
        verdict = "(fewer than 8 cores: not applicable)"
    else:
        ok = value <= target if op == "<=" else value >= target
        verdict = "met" if ok else "MISSED"
    print("  %-40s %8.2f  %s %g  %s" % (label, value, op, target, verdict))
print("  paired: open+write+close %.0f ns, the same with LockFileEx/UnlockFileEx %.0f ns, written line %.0f ns" % (
    r["paired_floor_ns"], r["paired_locked_floor_ns"], r["paired_written_ns"]))
print("  %-28s %12s %12s %7s %12s %7s" % ("lines per second", "traced", "direct", "ratio", "locked", "ratio"))
for where in ("separate", "shared"):
    for t in (1, 4, 16):
        lines, floor = r["lines_%s_%d" % (where, t)], r["floor_%s_%d" % (where, t)]
        locked = r["locked_%s_%d" % (where, t)]
        print("  %-14s %2d thread(s) %12.0f %12.0f %7.2f %12.0f %7.2f" % (
            where + " log(s)", t, lines, floor, lines / floor, locked, lines / locked))
EOF
}

# wiretap run against an untraced start, and the hook's wrappers against
# the drop-in's, on the same sample programs (build/bench-win32).
run_launcher() {
    cmake -S "$root" -B "$win32_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" -DWIRETAP_BENCHMARKS=ON >/dev/null
    cmake --build "$win32_dir" --target wiretap_cli wiretap_hook sample_ws2 sample_wsock samples_dropin >/dev/null
    echo "== wiretap run under Wine: $win32_dir/bin/wiretap.exe"
    python3 - "$win32_dir" <<'EOF'
import os, statistics, subprocess, sys, tempfile, time
build = sys.argv[1]
def win(path): return "Z:" + path.replace("/", "\\")
env = dict(os.environ, WINEDEBUG="-all")
work = tempfile.mkdtemp(prefix="wiretap-bench-")
log = win(os.path.join(work, "bench.log"))
wiretap = os.path.join(build, "bin", "wiretap.exe")
samples = os.path.join(build, "samples")
dropin = os.path.join(build, "samples-dropin", "sample_wsock.exe")
def timed(command, extra={}):
    start = time.perf_counter()
    done = subprocess.run(command, env=dict(env, **extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s: %s" % (" ".join(command), done.stderr.decode()))
    return elapsed, done.stdout.decode()
def per_call(output): return float(output.split("ns per call ")[1].split()[0])
subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
plain, traced, launcher = [], [], []
for _ in range(15):
    plain.append(timed(["wine", os.path.join(samples, "sample_ws2.exe"), "one"])[0])
    launcher.append(timed(["wine", wiretap, "--version"])[0])
    traced.append(timed(["wine", wiretap, "run", "-q", "-o", log, "--", win(os.path.join(samples, "sample_ws2.exe")), "one"])[0])
calls = ["loop", "1000000"]
hook, shim, bare = [], [], []
for _ in range(15):
    shim.append(per_call(timed(["wine", dropin] + calls,
                               {"WINEDLLOVERRIDES": "wsock32=n,b", "WIRETAP_FLAGS": "0x2", "WIRETAP_LOG": log})[1]))
    hook.append(per_call(timed(["wine", wiretap, "run", "-q", "--flags", "0x2", "-o", log, "--",
                                win(os.path.join(samples, "sample_wsock.exe"))] + calls)[1]))
    bare.append(per_call(timed(["wine", os.path.join(samples, "sample_wsock.exe")] + calls)[1]))
m = statistics.median
print("  start-up of a program making one socket call: untraced %.0f ms, through wiretap run %.0f ms;" % (
    1000 * m(plain), 1000 * m(traced)))
print("  wiretap.exe's own start (--version) %.0f ms: under Wine every process start is a new Unix process" % (
    1000 * m(launcher)))
print("  traced / (wiretap.exe's start + untraced start): %.2f, the cost beyond the two starts" % (
    m(traced) / (m(launcher) + m(plain))))
print("  WSAIsBlocking filtered out (flags 0x2): untraced %.1f ns, drop-in %.1f ns, hook %.1f ns (median of 15 rounds of 1M calls;" % (
    m(bare), m(shim), m(hook)))
print("  fastest rounds: drop-in %.1f ns, hook %.1f ns, ratio %.2f: the figure least moved by other load on the machine)" % (
    min(shim), min(hook), min(hook) / min(shim)))
print("  %-40s %8s  %s" % ("ratio", "measured", "target"))
for label, value, target in (("start-up: wiretap run / untraced", m(traced) / m(plain), 1.3),
                             ("filtered call: hook / drop-in, fastest", min(hook) / min(shim), 1.05),
                             ("  the same, medians", m(hook) / m(shim), 1.05)):
    print("  %-40s %8.2f  <= %g  %s" % (label, value, target, "met" if value <= target else "MISSED"))
for name in os.listdir(work): os.remove(os.path.join(work, name))
os.rmdir(work)
EOF
}

case "$which" in
    host) run_host ;;
    win32) run_win32 ;;
    launcher) run_launcher ;;
    both) run_host; echo; run_win32; echo; run_launcher ;;
    *) echo "usage: $0 [host|win32|launcher]" >&2; exit 2 ;;
esac
