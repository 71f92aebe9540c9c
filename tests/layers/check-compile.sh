#!/bin/sh
# The layer rules, kept by the compiler: each case of CASES-FILE includes one
# header in a file compiled with the include directories of a layer's code,
# and a forbidden include must fail because the layer cannot see the header.
# Each outcome is reported with the rule of rules.txt that it keeps or breaks.
# A machine may have the framework installed (/usr/include/zu): the compiler's
# own directories then show a copy of a project header to every layer. Such a
# copy is not the tree's: a forbidden include that finds only it is refused
# all the same, and an allowed one must be found in the layer's directories.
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
# The first directories of the project's include roots (zu, bus, source, ...).
roots=$(sed -n 's|^\([^#/|][^/|]*\).*|\1|p' "$rules" | sort -u)

# project_root HEADER: the root of HEADER when it is one of the project's.
project_root() {
    for root in $roots; do
        case $1 in "$root"/*) echo "$root"; return ;; esac
    done
}

# in_layer_dirs PATH DIRS: PATH lies in one of DIRS (one a line).
in_layer_dirs() {
    printf '%s\n' "$2" | while IFS= read -r dir; do
        [ -n "$dir" ] || continue
        case $1 in "$dir"/*) exit 10 ;; esac
    done
    [ $? -eq 10 ]
}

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
    # Preprocessing is what finds headers, and it is quick; -H names the file
    # that each include opened (". PATH" for the probe's own).
    if "$cxx" "$std" "$@" -E -H -o /dev/null "$scratch/probe.cpp" >"$scratch/out" 2>&1; then
        compiled=yes
        found=$(sed -n 's/^\. //p' "$scratch/out" | head -n 1)
        if [ -n "$(project_root "$header")" ] && ! in_layer_dirs "$found" "$dirs"; then
            compiled=installed
        fi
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
    fails/installed)
        echo "$layer cannot include <$header> (the compiler sees only the copy $found, not the tree's): $rule"
        ;;
    compiles/yes) echo "$layer may include <$header>" ;;
    compiles/installed)
        echo "FAIL: $layer finds <$header> only as the copy $found outside its include directories ($rule)" >&2
        failed=1
        ;;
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
