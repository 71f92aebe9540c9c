#!/usr/bin/env bash
# Static checks of the project's own code: clang-tidy (.clang-tidy) and cppcheck
# (.cppcheck-suppressions). Exits non-zero on any finding.
#
#   .ci/static-checks.sh [BUILD_DIR]     default: build-tidy
#
# The build directory only needs configuring: both tools read its compile
# database. STATIC_CHECKS_TESTS=1 also runs clang-tidy over tests/ (slow: the
# GoogleTest headers make each test file several times dearer than a source).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-tidy}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-$(nproc)}
own='zu|plugin|source|bus|tools'
[ "${STATIC_CHECKS_TESTS:-0}" = 1 ] && tidy_dirs="$own|tests" || tidy_dirs=$own
start=$SECONDS

tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy ||
       echo /usr/lib/llvm-14/bin/run-clang-tidy)
for tool in clang-tidy-14 cppcheck "$tidy"; do
    command -v "$tool" >/dev/null || { echo "static-checks: $tool is missing" >&2; exit 2; }
done

# Tests are configured in only when they are checked (they need GoogleTest).
with_tests=OFF
[ "$tidy_dirs" = "$own" ] || with_tests=ON
if [ ! -f "$build/compile_commands.json" ] ||
    { [ "$with_tests" = ON ] && ! grep -q "\"$root/tests/" "$build/compile_commands.json"; }; then
    cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DZU_BUILD_TESTS="$with_tests" >/dev/null
fi

status=0

# clang-tidy: one process per translation unit, in parallel. The project's
# headers are mostly reached through the build tree's include roots (links such
# as build/include/zucore/zu/core/ZObject.h), so the header filter takes those
# in too. The compiler's own warnings are the build's business, so a -Werror in
# the database is undone here; the GCC-only options in it are unknown to clang,
# so that warning is silenced.
echo "static-checks: clang-tidy over $tidy_dirs ($jobs jobs)"
set +e
"$tidy" -p "$build" -j "$jobs" -quiet -clang-tidy-binary clang-tidy-14 \
    -header-filter="^($root/($tidy_dirs)|$build/include/[^/]+/(zu|bus|source))/" \
    -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-error \
    "^$root/($tidy_dirs)/.*\.cpp\$" 2>&1 |
    sed -u 's/\x1b\[[0-9;]*m//g' |
    grep -vE '^(clang-tidy-14 .*|[0-9]+ warnings? (and [0-9]+ errors? )?generated\.|Suppressed [0-9]+ warnings.*|Use -header-filter=.*|Error while processing .*)$'
tidy_status=${PIPESTATUS[0]}
set -e
if [ "$tidy_status" -ne 0 ]; then
    echo "static-checks: clang-tidy found problems" >&2
    status=1
fi
echo "static-checks: clang-tidy done after $((SECONDS - start)) s"

# cppcheck: the same translation units (sources of tests and benchmarks left
# out), with the sd-bus vtable macros it cannot see otherwise (system headers
# are not searched).
echo "static-checks: cppcheck over $own"
filters=()
for dir in ${own//|/ }; do
    filters+=("--file-filter=$root/$dir/*")
done
mkdir -p "$build/cppcheck"
if ! cppcheck --project="$build/compile_commands.json" "${filters[@]}" \
    --enable=warning,performance,portability --std=c++20 --library=posix \
    --include=/usr/include/systemd/sd-bus-vtable.h \
    --inline-suppr --suppressions-list="$root/.cppcheck-suppressions" \
    --cppcheck-build-dir="$build/cppcheck" -j "$jobs" --quiet --error-exitcode=1 \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]'; then
    echo "static-checks: cppcheck found problems" >&2
    status=1
fi

echo "static-checks: finished in $((SECONDS - start)) s"
exit $status
