#!/bin/sh
# Every option that a program's --help lists appears in its man page source
# (and in its bash completion, when one is given), so that they cannot drift.
#   options-documented.sh PROGRAM MAN-SOURCE [COMPLETION]
set -eu
program=$1
page=$2
completion=${3:-}

help=$("$program" --help) || { echo "FAIL: $program --help failed" >&2; exit 1; }
# The options are the first word of an option line ("  -h,--help", "  --bus
# TEXT"); an example further down names another program's options.
options=$(printf '%s\n' "$help" | sed -n 's/^  *\(-[^ ]*\).*/\1/p' |
    grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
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
