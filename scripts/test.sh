#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every suite twice,
# in Release and under AddressSanitizer + UndefinedBehaviorSanitizer; then the threads stress
# test under ThreadSanitizer and the libFuzzer harnesses.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="$(nproc)"
# As in setup.sh: new build trees use Ninja, existing ones keep their generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
# Each stage says when it starts, in seconds since the command began.
stage() { echo "== [$SECONDS s] $*"; }

stage "setup (packages, font, Release build)"
bash scripts/setup.sh

stage "formatting (clang-format, the repository's .clang-format)"
git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 clang-format --dry-run --Werror

stage "Release suite"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTROVANE_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

stage "AddressSanitizer + UndefinedBehaviorSanitizer suite"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVANE_WERROR=ON \
      -DKESTROVANE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

stage "ThreadSanitizer: threads stress test (60 s) and instances on four threads, beside the libFuzzer"
echo "   harnesses (60 s each)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVANE_WERROR=ON \
      -DKESTROVANE_TSAN=ON -DKESTROVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target kestrovane_tests_validation -j"$jobs"
bash tests/fuzz/run_fuzzers.sh --build-only
# Both builds are done before either run starts: the stress test paces its threads to the wall clock and the harnesses are single-threaded, so
# they share the machine without slowing each other.
KESTROVANE_THREADS_SECONDS=60 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan -R '^KestrovaneThreads[.]' --output-on-failure -j2 \
    >build-tsan/stress.log 2>&1 &
tsan=$!
fuzz_status=0
bash tests/fuzz/run_fuzzers.sh 60 || fuzz_status=$?
tsan_status=0
wait "$tsan" || tsan_status=$?
cat build-tsan/stress.log
if [ "$tsan_status" -ne 0 ] || [ "$fuzz_status" -ne 0 ]; then
    exit 1
fi

stage "all suites passed"
