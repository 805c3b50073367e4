#!/usr/bin/env bash
# Installs the dependencies, builds Glimmora and starts the editor on the example library,
# "Effects.gmr", built beside the executable. The editor needs a display; without one it says so
# in one line and exits non-zero. Benchmarks: scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
mkdir -p build
as_root bash scripts/install-deps.sh build/install-deps.log

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target GmrEditor

exec build/GmrEditor "$@"
