#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test of every build:
# host (gcc), host with AddressSanitizer and UndefinedBehaviorSanitizer,
# host with ThreadSanitizer, win32 and win64 (mingw-w64, tests under Wine,
# in one 64-bit prefix that runs both widths), and the two fuzzers for a
# bounded time.  win64 comes after win32: its cross-width tests run the
# two builds together.  Each build's tests include what a user does with
# its installed tree and its release package (tests/install/install_test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/setup.sh

jobs=$(nproc)
# One Wine server for every test program, and Wine's own services started
# now, away from ctest's pipes: a service that inherited a test's output
# would keep ctest waiting for its end.
wineserver -p 2>/dev/null || true   # a server already running for the prefix serves as well
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

passed=0
failed=0
failures=()
not_run=()
# run_preset PRESET [tests-not-to-run]: builds a preset and runs its
# tests.  The tests this machine cannot run are named (NAME|NAME...);
# "all" runs none.  What is not run is said, never counted as passed.
run_preset() {
  local preset=$1 skip=${2:-}
  echo "== $preset: configure and build"
  local build_log="build/$preset-build.log"
  mkdir -p build
  # A failed configure or build shows its last lines: on a shared machine
  # the compiler may have been killed for memory, and the log says so.
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$build_log" 2>&1; then
    echo "$preset: the build failed; the last lines of $build_log:"
    tail -n 40 "$build_log"
    failed=$((failed + 1))
    failures+=("$preset (build)")
    return 0
  fi
  if [ "$skip" = all ]; then
    local count
    count=$(ctest --preset "$preset" -N 2>/dev/null | sed -nE 's/^Total Tests: ([0-9]+)/\1/p')
    echo "== $preset: built; its ${count:-?} tests not run: this machine runs no 32-bit programs"
    not_run+=("$preset: ${count:-?} tests")
    return 0
  fi
  local exclude=()
  if [ -n "$skip" ]; then
    exclude=(-E "^($skip)\$")
    echo "== $preset: not run here: $skip (it needs a 32-bit program)"
    not_run+=("$preset: $skip")
  fi
  echo "== $preset: tests"
  local log="build/$preset-ctest.log" rc=0
  # The host builds' tests run side by side (each has a folder of its
  # own); the Wine builds' tests one at a time, as their timing-sensitive
  # cases share one Wine server.
  local parallel=1
  case "$preset" in host*) parallel=$jobs ;; esac
  ctest --preset "$preset" --timeout 600 -j "$parallel" -LE after_builds "${exclude[@]}" 2>&1 | tee "$log" || rc=$?
  local line
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    failed=$((failed + 1))
  fi
  if [ "$rc" -ne 0 ]; then failures+=("$preset"); fi
}

run_preset host
run_preset host-asan
run_preset host-tsan
# A machine whose kernel runs no 32-bit programs (see scripts/setup.sh)
# builds win32 but cannot run its tests, nor win64's test that traces a
# 32-bit program.
if [ -n "${WIRETAP_NO_32BIT:-}" ]; then
  run_preset win32 all
  run_preset win64 cross_width_test
else
  run_preset win32
  run_preset win64
fi

# The command blocks of README.md and docs/, once every build is there:
# they use all of them.
echo "== docs: the command blocks of README.md and docs/"
if ctest --preset host -L after_builds --timeout 1800 --output-on-failure >build/doc-commands.log 2>&1; then
  passed=$((passed + 1))
  grep -E "^doc commands:" build/doc-commands.log || true
else
  failed=$((failed + 1))
  failures+=("doc commands")
  grep -E "^(FAIL|doc commands):" -A12 build/doc-commands.log | tail -n 60
fi

# Two libFuzzer targets, 30 seconds each: the formatters and tracers, and
# the log reader's parser.
for target in wiretap_fuzz report_parser_fuzz; do
  echo "== fuzz: 30 seconds of $target"
  if FUZZ_SECONDS=30 scripts/run_fuzz.sh "$root/build/host-fuzz" "$target" >"build/fuzz-$target.log" 2>&1; then
    passed=$((passed + 1))
    grep -E "^stat::number_of_executed_units|Done [0-9]+ runs" "build/fuzz-$target.log" || true
  else
    failed=$((failed + 1))
    failures+=("fuzz $target")
    tail -n 40 "build/fuzz-$target.log"
  fi
done

echo
if [ ${#failures[@]} -gt 0 ]; then echo "failing: ${failures[*]}"; fi
if [ ${#not_run[@]} -gt 0 ]; then
  (IFS=';'; echo "not run on this machine: ${not_run[*]}" | sed 's/;/; /g')
fi
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#failures[@]} -eq 0 ]
