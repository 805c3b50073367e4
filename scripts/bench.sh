#!/usr/bin/env bash
# Installs the dependencies, builds Glimmora and runs every benchmark program of the three layers.
# Extra arguments go to each program (e.g. --benchmark_filter=Stage).
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
mkdir -p build
as_root bash scripts/install-deps.sh build/install-deps.log

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMR_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build --parallel "$(nproc)"

shopt -s nullglob
benches=(build/bench/bench_*)
if [ "${#benches[@]}" -eq 0 ]; then
    echo "bench: no benchmark program was built." >&2
    exit 1
fi
# Run from the build folder: the renderer writes its log file into the working folder.
cd build
for program in "${benches[@]}"; do
    echo "== ${program##*/}"
    "./${program#build/}" --benchmark_min_time=0.05 "$@"
done
