#!/usr/bin/env bash
# Installs the dependencies, builds the benchmark programs of the three layers (only them, in
# build-bench/, Release) and runs every one, to its end even when one fails. It ends with one
# table of every figure beside its target, met or missed (scripts/bench_table.py), and exits
# non-zero when a program failed. Each program's results stay in build-bench/bench-results/.
#
# bash scripts/bench.sh [--verbose] [benchmark flags...]
# --verbose (or GMR_BENCH_VERBOSE=1) also shows the library's "Ran out of memory, creating a new
# pool" notices and the editor's repeated Dear ImGui messages, which are otherwise left out of the
# output; every other line, errors among them, always shows. The other arguments go to each
# program (e.g. --benchmark_filter=Stage).
set -euo pipefail
cd "$(dirname "$0")/.."

verbose="${GMR_BENCH_VERBOSE:-0}"
flags=()
for argument in "$@"; do
    if [ "$argument" = "--verbose" ]; then verbose=1; else flags+=("$argument"); fi
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
mkdir -p build
as_root bash scripts/install-deps.sh build/install-deps.log

build="build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGMR_BUILD_BENCHMARKS=ON -DGMR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target benchmark_programs

shopt -s nullglob
benches=("$build"/bench/bench_*)
if [ "${#benches[@]}" -eq 0 ]; then
    echo "bench: no benchmark program was built." >&2
    exit 1
fi
results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"

# The lines left out unless asked for: the library's notice that it added a memory pool, and
# Dear ImGui's messages after the first of each (an editor benchmark starts many frames).
quiet() {
    if [ "$verbose" = 1 ]; then
        cat
    else
        awk '
            /Ran out of memory, creating a new pool/ { next }
            /Dear ImGui|^\[?[Ii]m[Gg]ui/ { if (seen[$0]++) next }
            { print; fflush() }
        '
    fi
}

# Run from the build folder: the renderer writes its log file into the working folder.
cd "$build"
failed=()
for program in "${benches[@]}"; do
    name="${program##*/}"
    echo "== $name"
    set +e
    "./${program#"$build"/}" --benchmark_min_time=0.05 --benchmark_out="bench-results/$name.json" \
        --benchmark_out_format=json "${flags[@]}" 2>&1 | quiet
    status="${PIPESTATUS[0]}"
    set -e
    if [ "$status" -gt 128 ]; then
        failed+=(--failed "$name=signal $(kill -l "$((status - 128))" 2>/dev/null || echo "$((status - 128))")")
    elif [ "$status" -ne 0 ]; then
        failed+=(--failed "$name=exit status $status")
    fi
done
cd - >/dev/null

echo
python3 -B scripts/bench_table.py "$results" "${failed[@]}"
if [ "${#failed[@]}" -ne 0 ]; then
    echo "bench: $((${#failed[@]} / 2)) of ${#benches[@]} programs failed; their output is above." >&2
    exit 1
fi
