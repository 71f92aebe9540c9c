#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs each for SECONDS (default 60) from its seed corpus in fuzz/corpus/.
# Any crash, leak, hang (over 10 s on one input), allocation over 64 MiB or
# resident size over 512 MiB fails the run; the input that did it is kept in
# the build directory's artifacts/ for replay: ./fuzz_<target> <file>.
#
#   fuzz/run.sh [SECONDS]        FUZZ_BUILD_DIR=... (default: build-fuzz)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-$(nproc)}
targets=(position_record plugin_metadata bus_message)

case "$seconds" in
'' | *[!0-9]*) echo "fuzz/run.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

work=$(mktemp -d /tmp/zu-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A tree made when fuzz/ was a CMake project of its own is started afresh.
if grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$here" "$build/CMakeCache.txt" 2>/dev/null; then
    rm -rf "$build"
fi
cmake -S "$root" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts"
failed=0
for target in "${targets[@]}"; do
    # The seeds stay as committed; what the run finds goes to a scratch corpus.
    corpus="$work/$target"
    mkdir -p "$corpus"
    echo "fuzz: $target for ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=512 -malloc_limit_mb=64 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" "$here/corpus/$target" >"$work/$target.log" 2>&1; then
        echo "fuzz: $target FAILED; its output:" >&2
        tail -n 60 "$work/$target.log" >&2
        failed=1
        continue
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target.log" |
        sed "s/^/fuzz: $target /"
done
exit "$failed"
