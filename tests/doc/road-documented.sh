#!/bin/sh
# Every function that ARCHITECTURE.md's "The road of one position" and "The
# roads" name, as `Class::function` or `function()`, is defined in the code,
# every file they name exists, and every class that "The roads" names (a
# capitalised word alone) is declared: a renamed or removed step fails here
# with its name.
# usage: road-documented.sh SOURCE-DIR
set -eu
root=$1
doc=$root/ARCHITECTURE.md

# section TITLE: the text of the section of that title.
section() {
    awk -v title="## $1" '$0 == title { on = 1; next } /^## / { on = 0 } on' "$doc"
}
# names TEXT: the names in backticks of TEXT, one a line.
names_in() {
    printf '%s\n' "$1" | tr '\n' ' ' | grep -o '`[^`]*`' | tr -d '`' | sort -u
}
road=$(section "The road of one position")
roads=$(section "The roads")
for title in "The road of one position" "The roads"; do
    [ -n "$(section "$title")" ] || { echo "ARCHITECTURE.md: no section \"$title\"" >&2; exit 1; }
done
names=$(names_in "$road
$roads")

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

# The classes of the roads, each declared as a class or struct.
for name in $(names_in "$roads"); do
    case $name in
    [A-Z]*)
        printf '%s' "$name" | grep -qE '^[A-Za-z]+$' || continue
        grep -rqE "^(class|struct) $name( |$)" --include='*.h' $code_dirs ||
            { echo "ARCHITECTURE.md names a class that is gone: $name" >&2; failed=1; }
        ;;
    esac
done
exit $failed
