#!/bin/sh
# Every function that ARCHITECTURE.md's "The road of one position" names, as
# `Class::function` or `function()`, is defined in the code, and every file it
# names exists: a renamed or removed step fails here with its name.
# usage: road-documented.sh SOURCE-DIR
set -eu
root=$1
doc=$root/ARCHITECTURE.md

section=$(awk '/^## The road of one position/ { on = 1; next } /^## / { on = 0 } on' "$doc")
[ -n "$section" ] || { echo "ARCHITECTURE.md: no section \"The road of one position\"" >&2; exit 1; }
names=$(printf '%s\n' "$section" | tr '\n' ' ' | grep -o '`[^`]*`' | tr -d '`' | sort -u)

failed=0
code_dirs="$root/zu $root/bus $root/source $root/plugin $root/tools"
for name in $names; do
    case $name in
    */*.cpp | */*.h | */*.sh)
        # A name may stand for several files (Source*.cpp).
        set -- $root/$name
        [ -e "$1" ] || { echo "ARCHITECTURE.md names a file that is gone: $name" >&2; failed=1; }
        ;;
    *::*)
        # Defined as Class::function, or through an alias of the class
        # (using Location = ...) in a file that names the class.
        class=${name%%::*}
        function=${name##*::}
        if ! grep -rqE "(^|[ *&])$class::$function\(" --include='*.cpp' $code_dirs; then
            files=$(grep -rlw --include='*.cpp' "$class" $code_dirs || true)
            [ -n "$files" ] && grep -qE "^([A-Za-z].*[ *&])?[A-Za-z_]+::$function\(" $files ||
                { echo "ARCHITECTURE.md names a function that is gone: $name" >&2; failed=1; }
        fi
        ;;
    *"()")
        function=${name%"()"}
        grep -rqE "^([A-Za-z].*[ *&])?$function\(" --include='*.cpp' $code_dirs ||
            { echo "ARCHITECTURE.md names a function that is gone: $name" >&2; failed=1; }
        ;;
    esac
done
exit $failed
