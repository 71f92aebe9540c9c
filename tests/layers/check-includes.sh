#!/bin/sh
# The layer rules of ARCHITECTURE.md ("The layers and what each may use",
# written out in rules.txt beside this script), checked on every #include of
# the framework, the plug-in and the programs: a forbidden include fails here
# with the rule it breaks.
# usage: check-includes.sh SOURCE-DIR PUBLIC-HEADERS-FILE
# PUBLIC-HEADERS-FILE lists the framework's installed headers, one a line, as
# they are included (zu/core/ZObject.h).
set -eu
root=$1
public=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
rules=$(cd "$(dirname "$0")" && pwd)/rules.txt
cd "$root"
layers=$(sed -n 's/^\([^#][^|]*\)|.*/\1/p' "$rules")

# Four inputs in turn: the rules, the public headers, the headers that exist,
# the include lines (file:line:text).
# A layer may keep its files in folders (the simulator does, one per job).
headers=$(for layer in $layers; do find "$layer" -name '*.h' 2>/dev/null || true; done)
includes=$(for layer in $layers; do
    find "$layer" \( -name '*.h' -o -name '*.cpp' \) -exec \
        grep -HnE '^[[:space:]]*#[[:space:]]*include' {} + 2>/dev/null || true
done)
printf '%s\n' "$headers" >"${TMPDIR:-/tmp}/zu-headers.$$"
printf '%s\n' "$includes" >"${TMPDIR:-/tmp}/zu-includes.$$"
trap 'rm -f "${TMPDIR:-/tmp}/zu-headers.$$" "${TMPDIR:-/tmp}/zu-includes.$$"' EXIT

awk '
BEGIN { failed = 0 }
FILENAME == ARGV[1] {
    # rules.txt: layer|the include roots it may use|the rule
    if ($0 ~ /^#/ || $0 == "")
        next
    split($0, field, "|")
    allowed[field[1]] = field[2]
    rule[field[1]] = field[3]
    next
}
FILENAME == ARGV[2] { public[$0] = 1; next }
FILENAME == ARGV[3] {
    exists[$0] = 1
    # Also by the layer and the name alone: the source includes the headers
    # of its folders by name (its folders are on its include path).
    base = $0
    sub(/^.*\//, "", base)
    dir = $0
    sub(/\/[^\/]*$/, "", dir)
    while (!(dir in rule) && index(dir, "/") > 0)
        sub(/\/[^\/]*$/, "", dir)
    inlayer[dir "|" base] = 1
    next
}
{
    split($0, part, ":")
    file = part[1]
    text = substr($0, length(part[1]) + length(part[2]) + 3)
    if (!match(text, /[<"][^>"]*[>"]/))
        next
    included = substr(text, RSTART, RLENGTH)
    name = substr(included, 2, length(included) - 2)
    directory = file
    sub(/\/[^\/]*$/, "", directory)
    layer = directory
    while (!(layer in rule) && index(layer, "/") > 0)
        sub(/\/[^\/]*$/, "", layer)
    if (substr(included, 1, 1) == "\"" && index(name, "/") == 0) {
        # A header of the same directory, or (in the source, whose folders
        # are on its include path) of the same layer.
        if (!((directory "/" name) in exists) && !(layer == "source" && (layer "|" name) in inlayer))
            report(file, included " is no header of " directory ": " rule[layer])
        next
    }
    # A header of the same layer, by its folder from the root of the layer.
    if (substr(included, 1, 1) == "\"" && ((layer "/" name) in exists))
        next
    split(name, piece, "/")
    top = piece[1]
    if (top == "zu" || top == "tools")
        top = piece[1] "/" piece[2]
    else if (top != "bus" && top != "source" && top != "plugin")
        next # a system or library header
    if (index(" " allowed[layer] " ", " " top " ") == 0) {
        report(file, included ": " rule[layer])
        next
    }
    if (substr(top, 1, 3) == "zu/" && top != layer && !(name in public))
        report(file, included " is private to " top ": a library'"'"'s private headers stay inside it")
}
function report(file, why) {
    print file ": " why > "/dev/stderr"
    failed = 1
}
END { exit failed }
' "$rules" "$public" "${TMPDIR:-/tmp}/zu-headers.$$" "${TMPDIR:-/tmp}/zu-includes.$$"
