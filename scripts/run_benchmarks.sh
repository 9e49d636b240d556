#!/usr/bin/env bash
# Builds the benchmarks of every build through the CMake presets bench-host,
# bench-win32 and bench-win64 (Release, benchmarks on), runs them (the
# Windows ones under Wine) and prints each cost ratio beside its target,
# every ratio measured within one run (the ratios and their targets:
# scripts/bench_ratios.py).  The win64 build runs the same Windows benchmark
# with the same ratios, and its ratios are set beside the win32 ones: none
# may be more than 10 % worse.
#
# The log reader's figures (wiretap report of the host build: each output
# against grep -c ERR on a log whose sockets come and go, the peak memory of
# each output at 10 M lines against 1 k lines, and hostile logs against clean
# ones of the same size) come from scripts/bench_report.py, the
# launcher's (wiretap run's start-up against an untraced start, the hook's
# wrappers against the drop-in's, under Wine) from scripts/bench_launcher.py.
#
# Usage: scripts/run_benchmarks.sh [host|win32|win64|report|launcher]   (all when no argument)
# The raw figures are kept in build/bench-host/wiretap_bench.json,
# build/bench-win32/wiretap_bench_win32.txt and
# build/bench-win64/wiretap_bench_win32.txt.
#
# Adding a benchmark: its program goes into the build preset's targets in
# CMakePresets.json, its run into run_host or run_win32 below, and its
# ratios into scripts/bench_ratios.py.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
host_dir="$root/build/bench-host"
win32_dir="$root/build/bench-win32"
win64_dir="$root/build/bench-win64"
which="${1:-both}"   # both: every benchmark
cores="$(nproc)"

# Configures and builds one preset, quietly unless it fails.
build_preset() {
    local preset=$1 log
    log="$(mktemp)"
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "$0: building the $preset preset failed" >&2
        exit 1
    fi
    rm -f "$log"
}

run_host() {
    build_preset bench-host
    echo "== host: $host_dir/bin/wiretap_bench"
    "$host_dir/bin/wiretap_bench" \
        --benchmark_repetitions=5 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_min_time=0.1 \
        --benchmark_display_aggregates_only=true \
        --benchmark_out="$host_dir/wiretap_bench.json" \
        --benchmark_out_format=json | grep -E '_median' | sort
    python3 "$root/scripts/bench_ratios.py" host "$host_dir/wiretap_bench.json" "$cores"
    echo "== host, the tracing face's stamps: $host_dir/bin/wiretap_bench_face"
    "$host_dir/bin/wiretap_bench_face" \
        --benchmark_repetitions=5 \
        --benchmark_min_time=0.2 \
        --benchmark_display_aggregates_only=true \
        --benchmark_out="$host_dir/wiretap_bench_face.json" \
        --benchmark_out_format=json | grep -E '_median' | sort
    python3 "$root/scripts/bench_ratios.py" face "$host_dir/wiretap_bench_face.json" "$cores"
}

# One Windows width's benchmark under Wine: run_windows win32|win64.
run_windows() {
    local width=$1 dir="$root/build/bench-$1"
    build_preset "bench-$width"
    echo "== $width under Wine: $dir/bin/wiretap_bench_win32.exe"
    (cd "$dir/bin" && WINEDEBUG=-all wine ./wiretap_bench_win32.exe && WINEDEBUG=-all wine ./wiretap_bench_face_win32.exe) |
        tr -d '\r' >"$dir/wiretap_bench_win32.txt"
    grep -v '^RESULT' "$dir/wiretap_bench_win32.txt"
    python3 "$root/scripts/bench_ratios.py" "$width" "$dir/wiretap_bench_win32.txt" "$cores"
}

run_win32() { run_windows win32; }

# The win64 benchmark, then its ratios beside the win32 run's (run first
# when there is none yet).
run_win64() {
    run_windows win64
    if [ ! -f "$win32_dir/wiretap_bench_win32.txt" ]; then echo; run_win32; fi
    python3 "$root/scripts/bench_ratios.py" compare "$win32_dir/wiretap_bench_win32.txt" \
        "$win64_dir/wiretap_bench_win32.txt" "$cores"
}

# The log reader over generated logs: a server that accepts a connection
# every 10 lines and closes it (1 M and 10 M lines), and hostile logs (traces
# that never stop, a new code on every line, texts full of '", "', lines the
# writer cut).
run_report() {
    build_preset bench-host
    echo "== report: $host_dir/bin/wiretap report"
    python3 "$root/scripts/bench_report.py" "$host_dir/bin/wiretap" "$host_dir/report-bench"
}

# wiretap run under Wine, with the sample programs of the launcher's tests.
run_launcher() {
    for width in win32 win64; do
        build_preset "bench-$width"
        echo "== wiretap run under Wine, $width: $root/build/bench-$width/bin/wiretap.exe"
        python3 "$root/scripts/bench_launcher.py" "$root/build/bench-$width"
    done
    echo "== a written line under Wine: wiretap run, --sync and the drop-in against Wine's +winsock channel"
    # WIRETAP_BENCH_BASELINE: the bench-win32 build folder of an earlier
    # commit, whose wiretap run line --sync is held against.
    python3 "$root/scripts/bench_lines.py" "$win32_dir" ${WIRETAP_BENCH_BASELINE:+"$WIRETAP_BENCH_BASELINE"}
}

case "$which" in
    host) run_host ;;
    win32) run_win32 ;;
    win64) run_win64 ;;
    report) run_report ;;
    launcher) run_launcher ;;
    both) run_host; echo; run_win32; echo; run_win64; echo; run_report; echo; run_launcher ;;
    *) echo "usage: $0 [host|win32|win64|report|launcher]" >&2; exit 2 ;;
esac
