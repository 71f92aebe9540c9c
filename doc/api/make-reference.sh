#!/bin/sh
# Runs doxygen on the reference's configuration; its warnings (an undocumented
# member, a broken reference) are printed, and fail the build when STRICT is
# ON. The log stays for the test doc.api-reference.
#
#   doc/api/make-reference.sh DOXYGEN DOXYFILE WARNINGS_LOG STRICT INDEX
#
# A strict failure removes INDEX (the build's output), so that the next build
# runs doxygen again instead of taking the reference for made.
set -eu
doxygen=$1
doxyfile=$2
log=$3
strict=$4
index=$5
rm -f "$log"
"$doxygen" "$doxyfile"
if [ -s "$log" ]; then
    echo "API reference: doxygen warnings ($log):" >&2
    cat "$log" >&2
    case $strict in
    ON | on | TRUE | true | 1 | YES | yes)
        rm -f "$index"
        exit 1
        ;;
    esac
fi
exit 0
