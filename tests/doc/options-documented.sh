#!/bin/sh
# Every option that a program's --help lists appears in its man page source
# (and in its bash completion, when one is given), so that they cannot drift.
#   options-documented.sh PROGRAM MAN-SOURCE [COMPLETION]
set -eu
program=$1
page=$2
completion=${3:-}

help=$("$program" --help) || { echo "FAIL: $program --help failed" >&2; exit 1; }
# Options are taken from the lines that list them (they start with a dash),
# not from example command lines, which name another program's options too.
options=$(printf '%s\n' "$help" | grep -E '^[[:space:]]*-' | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: no options in $program --help" >&2; exit 1; }

missing=0
for option in $options; do
    # scdoc writes an option in bold: *--follow*.
    if ! grep -q -- "\*$option\*" "$page"; then
        echo "FAIL: $option is in --help but not in $page" >&2
        missing=1
    fi
    if [ -n "$completion" ] && ! grep -q -- "$option\\b" "$completion"; then
        echo "FAIL: $option is in --help but not in $completion" >&2
        missing=1
    fi
done
[ "$missing" -eq 0 ] && echo "all $(printf '%s\n' "$options" | wc -l) options documented"
exit "$missing"
