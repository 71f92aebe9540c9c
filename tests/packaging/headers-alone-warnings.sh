#!/usr/bin/env bash
# Every public header of the framework compiled alone, as the first line of an
# application that builds with strict warnings: C++20, -Wall -Wextra
# -Wpedantic -Wshadow -Wconversion -Wsign-conversion, all errors, with each
# compiler given. An application's warnings land on the framework's inline
# code as well as on its own, so a header must be clean under all of them;
# alone, so that one which relies on another being included first fails too.
#
#   tests/packaging/headers-alone-warnings.sh HEADER_LIST "CXX..." INCLUDE_DIR...
#
# HEADER_LIST holds one header a line as applications include it
# (zu/core/ZObject.h), made by CMake from the libraries' file sets.
set -euo pipefail

list=$1
read -r -a compilers <<<"$2"
shift 2
includes=()
for dir in "$@"; do
    includes+=(-I "$dir")
done
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion
       -Wsign-conversion -Werror)

scratch=$(mktemp -d /tmp/zu-headers.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# One job per compiler and header, a few at a time; each writes its
# diagnostics to a file of its own.
jobs=()
while IFS= read -r header; do
    [ -n "$header" ] || continue
    for cxx in "${compilers[@]}"; do
        jobs+=("$cxx" "$header")
    done
done <"$list"
[ ${#jobs[@]} -gt 0 ] || { echo "FAIL: no headers in $list" >&2; exit 1; }

compile_one() {
    local cxx=$1 header=$2 log
    log=$scratch/$(basename "$cxx")-${header//\//_}.log
    printf '#include <%s>\n' "$header" |
        "$cxx" "${flags[@]}" "${includes[@]}" -x c++ - >"$log" 2>&1 || {
        echo "FAIL: $header with $cxx:" >&2
        cat "$log" >&2
        return 1
    }
}
export -f compile_one
export scratch
status=0
printf '%s\0' "${jobs[@]}" |
    xargs -0 -n 2 -P 4 bash -c "$(declare -p flags includes); compile_one \"\$0\" \"\$1\"" ||
    status=1
[ "$status" -eq 0 ] || exit 1
echo "$(( ${#jobs[@]} / 2 )) compilations clean: $(wc -l <"$list") headers with ${compilers[*]}"
