#!/bin/sh
# elf-machine.sh READELF MACHINE FILE...: every FILE is a 64-bit ELF file whose
# machine, as READELF names it, is MACHINE.
set -eu
readelf=$1
machine=$2
shift 2
status=0
for f in "$@"; do
    header=$("$readelf" -h "$f") || { echo "FAIL: $f: not readable as ELF"; status=1; continue; }
    class=$(printf '%s\n' "$header" | sed -n 's/^ *Class: *//p')
    got=$(printf '%s\n' "$header" | sed -n 's/^ *Machine: *//p')
    if [ "$class" = ELF64 ] && [ "$got" = "$machine" ]; then
        echo "ok: $(basename "$f"): $class $got"
    else
        echo "FAIL: $(basename "$f"): $class $got, expected ELF64 $machine"
        status=1
    fi
done
exit "$status"
