#!/bin/sh
# The API reference documents every public member: the build's doxygen run
# left no warning (an undocumented class, function, signal or macro, a broken
# reference), and every public header has a file comment (\file), without
# which doxygen would not check its free functions and macros at all.
#
#   tests/doc/api-reference-complete.sh WARNINGS_LOG HEADER...
set -eu
log=$1
shift
status=0
if [ ! -f "$log" ]; then
    echo "FAIL: no doxygen log at $log: build the target zu-api-reference" >&2
    exit 1
fi
if [ -s "$log" ]; then
    echo "FAIL: doxygen warnings ($log):" >&2
    cat "$log" >&2
    status=1
fi
for header in "$@"; do
    grep -q '^/// \\file' "$header" || {
        printf 'FAIL: %s has no file comment (/// \\file)\n' "$header" >&2
        status=1
    }
done
[ "$status" -eq 0 ] && echo "API reference: $# headers, every public member documented"
exit "$status"
