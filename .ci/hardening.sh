#!/usr/bin/env bash
# Hardening checks beyond the sanitizer suite (./run test --asan), in order:
#   1. valgrind memcheck over the source, plug-in, cache and program tests of
#      the native build (build/, made by ./run test; built here if missing);
#   2. the fuzz targets (fuzz/run.sh: the files of records and metadata, and
#      bus messages), FUZZ_SECONDS each (default 60).
# Environment: JOBS (default: all cores), FUZZ_SECONDS, ZU_WERROR (default ON),
# HARDENING_STEPS (default "valgrind fuzz": a subset to run).
set -eu

cd "$(dirname "$0")/.."
root=$(pwd)
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
STEPS=${HARDENING_STEPS:-valgrind fuzz}
export ZU_WERROR=${ZU_WERROR:-ON}

# What these checks need beyond ./run's packages.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "hardening: missing packages; install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "hardening: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

step_started=0
begin() {
    step_started=$(date +%s)
    echo "hardening: == $1"
}
finish() {
    echo "hardening: == $1 done in $(($(date +%s) - step_started)) s"
}

run_valgrind() {
    begin "valgrind memcheck: source, plug-in, cache and program tests"
    if [ ! -f build/CTestTestfile.cmake ]; then
        cmake --preset tests -DZU_WERROR="$ZU_WERROR" >/dev/null
    fi
    cmake --build --preset tests -j "$JOBS"
    python3 .ci/valgrind-tests.py build .ci/valgrind.supp "$JOBS" \
        source_test plugin_test cache_test tools_test
    finish "valgrind memcheck"
}

run_fuzz() {
    begin "fuzzing, ${FUZZ_SECONDS} s per target"
    FUZZ_BUILD_DIR="$root/build-fuzz" JOBS="$JOBS" fuzz/run.sh "$FUZZ_SECONDS"
    finish "fuzzing"
}

ensure_packages valgrind clang libclang-rt-14-dev python3
started=$(date +%s)
for step in $STEPS; do
    case "$step" in
    valgrind) run_valgrind ;;
    fuzz) run_fuzz ;;
    *) echo "hardening: unknown step $step" >&2; exit 2 ;;
    esac
done
echo "hardening: all checks passed in $(($(date +%s) - started)) s"
