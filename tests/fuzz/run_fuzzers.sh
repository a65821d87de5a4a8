#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in a build directory of their own and runs each for a
# bounded time, starting from the committed seed corpus. A finding stops the script with the
# crashing input left in the harness's artifact folder.
#
#   tests/fuzz/run_fuzzers.sh [SECONDS_EACH]   (default 60)
#   tests/fuzz/run_fuzzers.sh --build-only
set -euo pipefail

build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 [--build-only] [SECONDS_EACH]" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KESTROVANE_FUZZ_BUILD:-$here/build-fuzz}"
work="$build/fuzz-work"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTROVANE_FUZZ=ON -DKESTROVANE_BUILD_TESTS=OFF -DKESTROVANE_BUILD_BENCH=OFF \
    -DKESTROVANE_WERROR=OFF >/dev/null
cmake --build "$build" --target kestrovane_fuzzers -j"$(nproc)"
[ "$build_only" -eq 0 ] || exit 0

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/fuzz/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The harnesses are single-threaded: they run side by side.
run_one() {
    local harness="$1"
    local corpus="$work/$harness/corpus"
    local artifacts="$work/$harness/artifacts"
    mkdir -p "$corpus" "$artifacts"
    # Seeds stay untouched in the repository; new inputs go to the working corpus.
    cp -n "$here/tests/fuzz/corpus/$harness/"* "$corpus/" 2>/dev/null || true
    local log="$work/$harness/last-run.log"
    if ! "$build/fuzz/fuzz_$harness" "$corpus" -max_total_time="$seconds" -max_len=4096 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1; then
        return 1
    fi
}

harnesses=(StateReader ProgramFiles TextPreset)
echo "== ${harnesses[*]}: ${seconds}s, side by side"
pids=()
for harness in "${harnesses[@]}"; do
    run_one "$harness" &
    pids+=($!)
done
failed=0
for i in "${!harnesses[@]}"; do
    harness="${harnesses[$i]}"
    log="$work/$harness/last-run.log"
    if wait "${pids[$i]}"; then
        echo "-- $harness"
        grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)" "$log" || tail -n 3 "$log"
    else
        tail -n 40 "$log" >&2
        echo "$harness found a problem; the input is in $work/$harness/artifacts" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "all harnesses ran clean"
