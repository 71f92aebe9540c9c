#!/usr/bin/env bash
# The ABI promise of the framework's libraries and of the plug-in: each built
# file is compared with its committed baseline in packaging/abi/ (abidiff for
# the libraries and the plug-in's entry points, the bytes of the plug-in's
# metadata block). An incompatible change fails; a compatible one (an
# addition) is reported. --update writes the baselines from the build.
#
#   packaging/abi-check.sh [--update] INSTALL_ROOT
#
# INSTALL_ROOT is an installed tree with debug information, for instance the
# package build's debian/tmp (./run package leaves it in
# build-deb/ARCH/src/debian/tmp). ./run abi [--update] builds one and calls this.
set -euo pipefail

update=0
if [ "${1:-}" = --update ]; then
    update=1
    shift
fi
[ $# -eq 1 ] || { echo "usage: abi-check.sh [--update] INSTALL_ROOT" >&2; exit 2; }
root=$(cd "$1" && pwd)
baselines=$(cd "$(dirname "$0")" && pwd)/abi
framework=$(echo "$root"/usr/lib/*/zu5)
[ -d "$framework/lib" ] || { echo "abi-check: no framework root under $root/usr/lib" >&2; exit 1; }
headers=$root/usr/include

# Only what the public headers declare is compared: a private type of a
# library is its own business.
abi_options=(--drop-private-types --no-show-locs)
# Type ids from a hash of each type, so that a new baseline differs from the
# old one only where the ABI does.
abidw_options=(--type-id-style hash --no-corpus-path)

# The metadata block as hex, 16 bytes a line.
metadata() {
    local section
    section=$(mktemp)
    objcopy -O binary --only-section=.zumetadata "$1" "$section"
    od -An -v -tx1 "$section" | sed 's/^ //'
    rm -f "$section"
}

files=("$framework"/lib/libzu*.so.5 "$framework/plugins/position/libzuposition_geoclue2.so")
plugin=${files[-1]}
status=0
report=$(mktemp)
trap 'rm -f "$report"' EXIT
mkdir -p "$baselines"
for file in "${files[@]}"; do
    name=$(basename "$file")
    baseline=$baselines/$name.abi
    if [ "$update" = 1 ]; then
        abidw "${abi_options[@]}" "${abidw_options[@]}" --headers-dir "$headers" \
            --out-file "$baseline" "$file"
        echo "abi-check: wrote $baseline"
        continue
    fi
    [ -f "$baseline" ] || { echo "abi-check: no baseline $baseline (./run abi --update)" >&2; status=1; continue; }
    set +e
    abidiff "${abi_options[@]}" --headers-dir2 "$headers" "$baseline" "$file" >"$report" 2>&1
    rc=$?
    set -e
    # abidiff's status is a bit mask: 1 error, 2 usage, 4 a change, 8 an
    # incompatible change.
    if [ $((rc & 11)) -ne 0 ]; then
        echo "abi-check: $name: incompatible with its baseline (abidiff status $rc):" >&2
        cat "$report" >&2
        status=1
    elif [ $((rc & 4)) -ne 0 ]; then
        echo "abi-check: $name: compatible changes (update the baseline with ./run abi --update):"
        cat "$report"
    else
        echo "abi-check: $name: as its baseline"
    fi
done

baseline=$baselines/libzuposition_geoclue2.metadata
if [ "$update" = 1 ]; then
    metadata "$plugin" >"$baseline"
    echo "abi-check: wrote $baseline"
elif ! metadata "$plugin" | diff -u "$baseline" - >&2; then
    echo "abi-check: the plug-in's metadata block differs from $baseline (above)" >&2
    status=1
else
    echo "abi-check: libzuposition_geoclue2.so: metadata block as its baseline"
fi
exit $status
