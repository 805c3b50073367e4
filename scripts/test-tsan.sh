#!/usr/bin/env bash
# ThreadSanitizer run of the library's whole test suite, for work on its threads (CI's stage in
# test.sh runs only the tests that start the worker pool and stage threads, and the editor's):
#   bash scripts/test-tsan.sh            # every library test
#   bash scripts/test-tsan.sh 'Worker'   # only tests whose name matches a regular expression
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMR_SANITIZE=thread -DGMR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs" --target library_test_programs
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L library --parallel "$jobs" --output-on-failure ${1:+-R "$1"}
