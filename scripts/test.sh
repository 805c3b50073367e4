#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the library's tests, the
# fuzz replays (the editor's readers' too) and the renderer's CPU-side tests under AddressSanitizer
# and UndefinedBehaviorSanitizer first, then the threaded library tests under ThreadSanitizer, then
# the whole suite on a normal build.
# Each stage's whole output goes to a log under build/test-logs/; the terminal gets its summary,
# or on a failure the failing tests' output and the log's path. The checkout must be as clean at
# the end as at the start.
set -euo pipefail
cd "$(dirname "$0")/.."

# Settings that would keep a write into the checkout from showing: Python's byte code turned off or
# kept elsewhere, and the user's own git ignore list (the final check reads only the project's).
unset PYTHONDONTWRITEBYTECODE PYTHONPYCACHEPREFIX

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
logs="build/test-logs"
mkdir -p "$logs"
as_root bash scripts/install-deps.sh "$logs/install-deps.log"

# A program that this machine has for another reason would pass every test here and fail on a
# fresh machine: each one the tests and scripts run must come with the install.
mapfile -t packages < <(bash scripts/install-deps.sh --packages)
if ! bash scripts/check-programs.sh scripts/programs.txt "${packages[@]}"; then
    echo "test.sh: stopped before building: scripts/install-deps.sh must install the package of each program above" >&2
    exit 1
fi

jobs="$(nproc)"
export CTEST_OUTPUT_ON_FAILURE=1

# The blocks ctest prints for a failed test with --output-on-failure: from its "***Failed" (or
# timeout, exception, not run) line up to the next test's line, then ctest's closing list.
failing_output() {
    awk '
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+:/ || /^ *Start +[0-9]+:/ { show = 0 }
        /\*\*\*(Failed|Timeout|Exception|Not Run)/ { show = 1 }
        /^The following tests FAILED:/ { show = 1 }
        show { print }
    ' "$1"
}

# Where a stage is, from its log so far: the tests finished out of the total once ctest runs,
# else the build's percentage, else the configure step.
stage_progress() {
    awk '
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+:/ { split($1, n, "/"); tests = n[1] " of " n[2] " tests finished" }
        /^\[ *[0-9]+%\]/ { built = "building, " substr($0, 2, index($0, "%") - 2) "%" }
        END {
            gsub(/ +/, " ", built)
            print (tests != "" ? tests : built != "" ? built : "configuring")
        }
    ' "$1"
}

# Shows the progress of the stage writing $1 until it is killed, or the script is gone: on a
# terminal one line rewritten in place every second, otherwise a line a minute (a CI log is read
# afterwards, not watched). It runs beside the stage, which keeps the foreground so that Ctrl-C
# reaches the build and the tests.
show_progress() {
    local log="$1" start="$SECONDS" shown="$SECONDS"
    while kill -0 "$$" 2>/dev/null; do
        sleep 1
        if [ -t 1 ]; then
            printf '\r   %s (%d min)\033[K' "$(stage_progress "$log")" $(((SECONDS - start) / 60))
        elif [ $((SECONDS - shown)) -ge 60 ]; then
            shown="$SECONDS"
            echo "   $(stage_progress "$log") ($(((SECONDS - start) / 60)) min)"
        fi
    done
}

# run_stage NAME TITLE COMMAND... runs one stage with its whole output in $logs/NAME.log.
run_stage() {
    local name="$1" title="$2"
    shift 2
    local log="$logs/$name.log" start="$SECONDS" status=0 progress
    echo "== $title"
    : >"$log"
    show_progress "$log" &
    progress=$!
    set +e
    (set -euo pipefail; "$@") >"$log" 2>&1
    status=$?
    kill "$progress" 2>/dev/null
    wait "$progress" 2>/dev/null
    set -e
    if [ -t 1 ]; then printf '\r\033[K'; fi
    if [ "$status" -eq 0 ]; then
        grep -E '^[0-9]+% tests passed|^Total Test time' "$log" || true
        echo "   ($((SECONDS - start)) s, log: $log)"
        return 0
    fi
    if grep -q '^The following tests FAILED:\|tests failed out of' "$log"; then
        failing_output "$log"
    else
        # A configure or build failure: its last lines hold the error.
        tail -n 40 "$log"
    fi
    echo "test.sh: stage '$title' failed (exit $status); its whole output: $log" >&2
    exit "$status"
}

asan_stage() {
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGMR_SANITIZE=address -DGMR_BUILD_BENCHMARKS=OFF
    cmake --build build-asan --parallel "$jobs" --target library_test_programs renderer_test_programs editor_fuzz_programs
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan -L 'library|renderer|fuzz' --parallel "$jobs" --no-tests=ignore --no-label-summary
}

# The tests that run the worker pool and stage threads; every report fails the run.
tsan_stage() {
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMR_SANITIZE=thread -DGMR_BUILD_BENCHMARKS=OFF
    cmake --build build-tsan --parallel "$jobs" --target threaded_library_tests threaded_editor_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir build-tsan -R '^(threaded\.(WorkerPool|WorkerPoolWithoutWorkers|StageTest|Determinism|Recording|SpriteLinking|EndToEnd|ThreadCache|ThreadArena|LoadedDefaultsStage)[A-Za-z]*|threaded_editor\.(PreviewControlTest|AutosaveStep|ClonePathStageTest|PathRebuildStageTest|LibraryEditsPlaying|BakeProgress|SpriteDataJobTest|SpriteDataExportTest|PathCopyStageTest|GraphNodeMenuPlaying|ForcesStageTest|PendingMovesPlaying|PresetsPlaying|AnimationWindowTest|WritesWhileEditing|StageGuardPlaying|LoadFinishSteps|Ranges/CopyOverWorkers))\.' \
        --parallel "$jobs" --no-tests=error --no-label-summary
}

# The benchmark programs are not run here, and building them was a third of this stage on 2
# cores: scripts/bench.sh builds and runs them.
full_stage() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMR_BUILD_BENCHMARKS=OFF
    cmake --build build --parallel "$jobs"
    ctest --test-dir build --parallel "$jobs" --no-tests=error --no-label-summary
}

run_stage asan "library, fuzz replay and renderer CPU tests under ASan + UBSan" asan_stage
run_stage tsan "threaded library tests under TSan" tsan_stage
run_stage full "full build and every test" full_stage

# Tests, benchmarks and builds write only under the build folders and temporary folders.
dirty="$(git -c core.excludesFile=/dev/null status --porcelain --untracked-files=all)"
if [ -n "$dirty" ]; then
    echo "test.sh: the run left the checkout changed:" >&2
    echo "$dirty" >&2
    exit 1
fi
echo "test.sh: every stage passed, the checkout is clean (${SECONDS} s in all)"
