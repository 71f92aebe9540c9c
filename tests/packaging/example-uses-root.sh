#!/usr/bin/env bash
# The example application's builds used the framework under ROOT, not a copy
# that the machine has installed (the CMake package and pkg-config modules in
# /usr/lib/*/, the libraries beside them): CMake found Zu5 under ROOT, and
# every framework library that each program loads lies under ROOT.
#
#   tests/packaging/example-uses-root.sh ROOT CMAKE_BUILD_DIR PROGRAM...
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: example-uses-root.sh ROOT CMAKE_BUILD_DIR PROGRAM..." >&2; exit 2; }
root=$1
cmake_build=$2
shift 2
status=0
zu5_dir=$(sed -n 's/^Zu5_DIR:PATH=//p' "$cmake_build/CMakeCache.txt")
case $zu5_dir in
"$root"/*) ;;
*) echo "FAIL: CMake found Zu5 in ${zu5_dir:-no directory}, not under $root" >&2; status=1 ;;
esac
for program; do
    libraries=$(ldd "$program" | awk '$1 ~ /^libzu/ { print $1 " " $3 }')
    [ -n "$libraries" ] || { echo "FAIL: $program loads no framework library" >&2; status=1; }
    while read -r name path; do
        case $path in
        "$root"/*) ;;
        *) echo "FAIL: $program loads $name from ${path:-nowhere}, not from under $root" >&2; status=1 ;;
        esac
    done <<<"$libraries"
done
exit $status
