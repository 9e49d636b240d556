#!/usr/bin/env bash
# Builds the benchmarks of both builds (host Release, win32 Release), runs
# them (the win32 one under Wine) and prints the cost ratios, each measured
# within one run:
#   nobody traces / empty exported call           target <= 2
#   written line / open+write+close floor         target <= 1.15
#   filtered line / empty exported call           target <= 50
#   8-thread filtered rate / 1-thread rate        target >= 4 (on 8 or more cores)
# and lines per second with 1, 4 and 16 threads beside the direct appends;
# and for the log reader (host build, wiretap report):
#   summary of a 1,000,000-line log / grep -c ERR on it   target <= 5
#   peak memory, 1,000,000-line / 1,000-line log           target <= 2
#
# Usage: scripts/run_benchmarks.sh [host|win32|report]   (all when no argument)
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

# The log reader: a generated log of one long session (eight sockets that
# send, receive and fail over and over, lookups, a refused connect), so
# that its tables stay the same size however long it runs.
run_report() {
    cmake -S "$root" -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWIRETAP_BENCHMARKS=ON >/dev/null
    cmake --build "$host_dir" --target wiretap_cli >/dev/null
    echo "== report: $host_dir/bin/wiretap report"
    python3 - "$host_dir/bin/wiretap" "$host_dir/report-bench" <<'EOF'
import os, subprocess, sys, time
wiretap, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
def generate(path, lines):
    body = [
        "APP INF: send(%d, 0x430b40, 512, 0) returned 512",
        "APP INF: recv(%d, 0x68f99c, 4096, 0) returned 1024",
        "APP WRN: recv(%d, 0x68f99c, 4096, 0) returned -1 [10035]",
        "APP INF: select(0, 0x68fbdc, 0x0, 0x0, 0:200000) returned 1",
        "APP ERR: connect(%d, 127.0.0.1:38389, 16) returned -1 [10061]",
        "APP INF: gethostbyname(\"localhost\") returned 127.0.0.1 (localhost)",
        "APP WRN: gethostbyname(\"wiretap-demo.invalid\") returned NULL [11001]",
        "APP INF: getsockname(%d, 127.0.0.1:43525, 0x68f888) returned 0",
    ]
    out = ["APP INF: started process 0x24 trace on 12-22-2026 14:47:54"]
    out += ["APP INF: socket(2, 1, 6) returned %d" % (100 + 4 * i) for i in range(8)]
    i = 0
    while len(out) < lines - 9:
        shape = body[i % len(body)]
        out.append(shape % (100 + 4 * (i % 8)) if "%d" in shape else shape)
        i += 1
    out += ["APP INF: closesocket(%d) returned 0" % (100 + 4 * i) for i in range(8)]
    out.append("APP INF: stopped process 0x24 trace on 12-22-2026 14:47:54")
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(out) + "\r\n")
sink = open(os.path.join(folder, "output.txt"), "w")
def run(args):
    # seconds of one run; the output goes to a file (grep -c stops at the
    # first match when its output is /dev/null)
    start = time.perf_counter()
    code = subprocess.call(args, stdout=sink)
    seconds = time.perf_counter() - start
    if code not in (0, 1):   # grep -c gives 1 when nothing matches
        sys.exit("failed: %s" % " ".join(args))
    return seconds
def peak_kb(args):
    # peak resident memory through /usr/bin/time: a child of this script
    # would carry the script's own peak across its exec
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdout=sink, stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1])
big, small = os.path.join(folder, "big.log"), os.path.join(folder, "small.log")
generate(big, 1000000)
generate(small, 1000)
run(["grep", "-c", "ERR", big]); run([wiretap, "report", big])   # the file into the page cache
grep = min(run(["grep", "-c", "ERR", big]) for _ in range(5))
summary = min(run([wiretap, "report", big]) for _ in range(5))
big_rss = max(peak_kb([wiretap, "report", big]) for _ in range(3))
small_rss = max(peak_kb([wiretap, "report", small]) for _ in range(3))
print("report (host, best of 5; a log of 1,000,000 lines, %d MB)" % (os.path.getsize(big) // 1000000))
print("  grep -c ERR %8.0f ms   wiretap report %8.0f ms" % (grep * 1000, summary * 1000))
print("  peak memory: 1,000,000 lines %d kB, 1,000 lines %d kB" % (big_rss, small_rss))
rows = [("summary / grep -c ERR", summary / grep, "<=", 5),
        ("peak memory, 1M lines / 1k lines", big_rss / small_rss, "<=", 2)]
print("  %-40s %8s  %s" % ("ratio", "measured", "target"))
for label, value, op, target in rows:
    print("  %-40s %8.2f  %s %g  %s" % (label, value, op, target, "met" if value <= target else "MISSED"))
EOF
}

case "$which" in
    host) run_host ;;
    win32) run_win32 ;;
    report) run_report ;;
    both) run_host; echo; run_win32; echo; run_report ;;
    *) echo "usage: $0 [host|win32|report]" >&2; exit 2 ;;
esac
