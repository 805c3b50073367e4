#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the library's tests, the
# fuzz replays and the renderer's CPU-side tests under AddressSanitizer and UndefinedBehaviorSanitizer
# first, then the threaded library tests under ThreadSanitizer, then the whole suite on a normal build.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
as_root bash scripts/install-deps.sh

jobs="$(nproc)"
export CTEST_OUTPUT_ON_FAILURE=1

echo "== library, fuzz replay and renderer CPU tests under ASan + UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGMR_SANITIZE=address -DGMR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan --parallel "$jobs" --target library_test_programs renderer_test_programs
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L 'library|renderer' --parallel "$jobs" --no-tests=ignore --no-label-summary | tail -n 3

# The tests that run the worker pool and stage threads; every report fails the run.
echo "== threaded library tests under TSan"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMR_SANITIZE=thread -DGMR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs" --target glimmora_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -R '^(WorkerPool|WorkerPoolWithoutWorkers|StageTest|Determinism|Recording|SpriteLinking|EndToEnd)[A-Za-z]*\.' \
    --parallel "$jobs" --no-tests=error --no-label-summary | tail -n 3

echo "== full build and every test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$jobs"
ctest --test-dir build --parallel "$jobs" --no-tests=error --no-label-summary
