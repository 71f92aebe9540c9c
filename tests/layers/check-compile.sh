#!/bin/sh
# The layer rules, kept by the compiler: each case of CASES-FILE includes one
# header in a file compiled with the include directories of a layer's code,
# and a forbidden include must fail because the layer cannot see the header.
# Each outcome is reported with the rule of rules.txt that it keeps or breaks.
# usage: check-compile.sh CXX STD-OPTION INCLUDE-DIRS-FILE CASES-FILE
# INCLUDE-DIRS-FILE has a line "layer|dir|dir..." for each layer.
set -eu
[ $# -eq 4 ] || { echo "usage: check-compile.sh CXX STD-OPTION INCLUDE-DIRS-FILE CASES-FILE" >&2; exit 2; }
cxx=$1
std=$2
dirs_file=$3
cases=$4
rules=$(cd "$(dirname "$0")" && pwd)/rules.txt
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zu-layers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0

while IFS='|' read -r layer header expected; do
    case $layer in '' | '#'*) continue ;; esac
    rule=$(awk -F'|' -v layer="$layer" '$1 == layer { print $3 }' "$rules")
    if [ -z "$rule" ] || ! grep -q "^$layer|" "$dirs_file"; then
        echo "FAIL: $cases names $layer, which is no layer of rules.txt and $dirs_file" >&2
        failed=1
        continue
    fi
    # One -I a directory; a directory may hold spaces, never a newline.
    set --
    dirs=$(awk -F'|' -v layer="$layer" \
        '$1 == layer { for (i = 2; i <= NF; i++) if ($i != "") print $i }' "$dirs_file")
    old_ifs=$IFS
    IFS='
'
    for dir in $dirs; do
        set -- "$@" "-I$dir"
    done
    IFS=$old_ifs
    printf '#include <%s>\n' "$header" >"$scratch/probe.cpp"
    # Preprocessing is what finds headers, and it is quick.
    if "$cxx" "$std" "$@" -E -o /dev/null "$scratch/probe.cpp" >"$scratch/out" 2>&1; then
        compiled=yes
    else
        compiled=no
    fi
    case $expected/$compiled in
    fails/yes)
        echo "FAIL: $layer can include <$header>, which breaks the rule: $rule" >&2
        failed=1
        ;;
    fails/no)
        if grep -F "$header" "$scratch/out" | grep -q -e 'No such file or directory' -e 'file not found'; then
            echo "$layer cannot include <$header>: $rule"
        else
            echo "FAIL: $layer: <$header> fails for another reason than not being seen:" >&2
            cat "$scratch/out" >&2
            failed=1
        fi
        ;;
    compiles/yes) echo "$layer may include <$header>" ;;
    compiles/no)
        echo "FAIL: $layer cannot include <$header>, which it may use ($rule):" >&2
        cat "$scratch/out" >&2
        failed=1
        ;;
    *)
        echo "FAIL: $cases: \"$expected\" for <$header> is neither fails nor compiles" >&2
        failed=1
        ;;
    esac
done <"$cases"
exit $failed
