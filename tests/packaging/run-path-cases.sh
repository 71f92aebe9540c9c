#!/usr/bin/env bash
# check-run-paths.sh tells the run paths apart: small programs linked with each
# kind of entry, and whether the check must refuse them.
#
#   run-path-cases.sh CC READELF
set -euo pipefail
cc=$1
readelf=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/zu-run-paths.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
echo 'int main(void) { return 0; }' >"$scratch/main.c"

failures=0
n=0
# run path | refused
while IFS='|' read -r path refused; do
    dir=$scratch/case$((++n))
    mkdir -p "$dir"
    "$cc" -o "$dir/program" "$scratch/main.c" "-Wl,--enable-new-dtags,-rpath,$path"
    if bash "$here/check-run-paths.sh" "$readelf" "$dir" >/dev/null 2>&1; then status=no; else status=yes; fi
    if [ "$status" != "$refused" ]; then
        echo "FAIL: run path \"$path\": refused $status, expected $refused" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
$ORIGIN/../lib|no
/usr/lib/zu5/lib:$ORIGIN/../../lib|no
$ORIGIN/../lib::::|yes
$ORIGIN/../lib:|yes
:$ORIGIN/../lib|yes
../lib|yes
$ORIGIN/../lib:lib|yes
CASES
[ "$failures" -eq 0 ] && echo "all run-path cases decided as expected"
exit "$failures"
