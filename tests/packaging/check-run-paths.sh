#!/usr/bin/env bash
# No ELF file under the given directories has an empty or a relative run-path
# entry: the dynamic loader takes an empty entry for the current directory and
# a relative one from it, so a file of the right name where a program is
# started would be loaded into it. Absolute entries and $ORIGIN are fine.
#
#   check-run-paths.sh READELF DIR...
set -euo pipefail
readelf=${1:?usage: check-run-paths.sh READELF DIR...}
shift
checked=0
bad=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    checked=$((checked + 1))
    paths=$("$readelf" -d "$file" 2>/dev/null |
        sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p') || true
    [ -n "$paths" ] || continue
    IFS=: read -r -a entries <<<"$paths:"
    # A trailing ":" in the value itself is an empty entry too.
    [ "${paths: -1}" != : ] || entries+=("")
    for entry in "${entries[@]}"; do
        case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'*) ;;
        *) echo "FAIL: $file: run path \"$paths\" has the entry \"$entry\"" >&2; bad=1; break ;;
        esac
    done
done < <(find "$@" -type f -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF files under $*" >&2; exit 1; }
[ "$bad" -eq 0 ] && echo "run paths of $checked ELF files checked"
exit "$bad"
