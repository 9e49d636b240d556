#!/bin/sh
# Builds a libFuzzer target of the host build with clang (address and
# undefined-behaviour sanitizers) and runs it for a bounded time.  Exits
# non-zero on any finding, or when the target cannot be built.
#   scripts/run_fuzz.sh [build-dir] [target]
#     build-dir default build/host-fuzz; target wiretap_fuzz (the formatters
#     and tracers, the default) or report_parser_fuzz (the log reader)
# FUZZ_SECONDS overrides the running time (default 30).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/host-fuzz}")   # absolute: the fuzzer runs from inside it
target=${2:-wiretap_fuzz}
seconds=${FUZZ_SECONDS:-30}

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DWIRETAP_SANITIZE=address,undefined \
    -DWIRETAP_FUZZ=ON -DWIRETAP_BENCHMARKS=OFF
cmake --build "$build" --target "$target"

corpus="$build/fuzz-corpus"
seeds=
if [ "$target" != wiretap_fuzz ]; then corpus="$build/fuzz-corpus-$target"; fi
if [ "$target" = report_parser_fuzz ]; then seeds="$root/fuzz/report_seeds"; fi
mkdir -p "$corpus"
# Findings (crash, leak, sanitizer report) make libFuzzer exit non-zero and
# leave the input beside the corpus.
cd "$build"
exec "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/$target-" "$corpus" $seeds
