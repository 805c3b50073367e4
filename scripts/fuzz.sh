#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang in build-fuzz/. New inputs go to build-fuzz/corpus/<target>/ (the checked-in
# seeds are read, never written); a crash is saved as build-fuzz/crash-* and printed.
#   bash scripts/fuzz.sh <target> [seconds] [jobs]
#   targets: package settings library library_text line library_round_trip editor_round_trip path shader_cache,
#   and the editor's readers path_json window_layout shape_image markdown;
#   seconds default 300, jobs default 1; GMR_FUZZ_TIMEOUT (seconds, default 5) is the time one input
#   may take before it counts as a hang: raise it on a loaded machine, where a process at nice 19
#   can stall for seconds inside the sanitizer's allocator
set -euo pipefail
cd "$(dirname "$0")/.."

targets="package settings library library_text line library_round_trip editor_round_trip path shader_cache
         path_json window_layout shape_image markdown"
targets="$(echo $targets)"
target="${1:-}"
seconds="${2:-300}"
jobs="${3:-1}"
timeout_seconds="${GMR_FUZZ_TIMEOUT:-5}"
if [[ -z "$target" || " $targets " != *" $target "* ]]; then
    echo "usage: bash scripts/fuzz.sh <$(echo "$targets" | tr ' ' '|')> [seconds] [jobs]" >&2
    exit 2
fi
case "$target" in
    package | path) dict=package.dict ;;
    shader_cache) dict=shader_cache.dict ;;
    settings) dict=settings.dict ;;
    path_json | window_layout | shape_image | markdown) dict="$target.dict" ;;
    *) dict=text_form.dict ;;
esac
# The longest input a run may try: about twice the target's largest seed, never under 4 KB. A
# library text or package far longer than that reaches no reader path a shorter one cannot, and
# slows every run down (a corpus input longer than this is cut to it when read).
case "$target" in
    line) max_len=4096 ;;
    path | library_round_trip | editor_round_trip) max_len=8192 ;;
    library_text) max_len=24576 ;;
    # Author notes of 192 KB of link marks once cost seconds a frame: the seed of that size is read whole.
    markdown) max_len=393216 ;;
    *) max_len=65536 ;;
esac

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMR_FUZZ=ON \
    -DGMR_BUILD_BENCHMARKS=OFF >/dev/null
# The machine is shared: at most three compile jobs, and the fuzzer itself runs at the lowest priority.
cmake --build build-fuzz --parallel 3 --target "${target}_fuzz"

parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
mkdir -p "build-fuzz/corpus/$target"
cd build-fuzz
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    nice -n 19 "tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout="$timeout_seconds" -rss_limit_mb=2048 "-max_len=$max_len" -close_fd_mask=1 \
    ${parallel[@]+"${parallel[@]}"} -print_final_stats=1 "-dict=../tests/fuzz/$dict" \
    "corpus/$target" "../tests/fuzz/corpus/$target"
