#!/usr/bin/env bash
# The bash completion of zu-position offers only what the program takes beside
# the words already on the line: one case a line, the words typed before the
# one completed, then "|" and the options offered for an empty word.
#   completion-offers.sh COMPLETION
set -euo pipefail
# shellcheck source=/dev/null
source "${1:?usage: completion-offers.sh COMPLETION}"
all='--once --follow --supported --last --list --provider --timeout --interval --methods --count --satellite-only --json --gpx --with-cached --verbose --help --version'
failed=0
while IFS='|' read -r typed wanted; do
    [ -n "$typed$wanted" ] || continue
    read -ra words <<<"zu-position $typed"
    COMP_WORDS=("${words[@]}" "")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _zu_position
    offered="${COMPREPLY[*]}"
    wanted=${wanted/ALL/$all}
    if [ "$offered" != "$wanted" ]; then
        echo "FAIL: after \"$typed\": offered \"$offered\", not \"$wanted\"" >&2
        failed=1
    fi
done <<'CASES'
|ALL
--json|--once --follow --supported --last --list --provider --timeout --interval --methods --count --satellite-only --verbose --help --version
--gpx|--once --follow --last --provider --timeout --interval --methods --count --satellite-only --with-cached --verbose --help --version
--follow --gpx|--provider --timeout --interval --methods --count --with-cached --verbose --help --version
--follow --count 3|--provider --timeout --interval --methods --json --gpx --with-cached --verbose --help --version
--last|--provider --timeout --interval --methods --satellite-only --json --gpx --with-cached --verbose --help --version
--supported|--provider --timeout --interval --methods --json --verbose --help --version
--list --verbose|--provider --timeout --interval --methods --json --help --version
--satellite-only|--last --provider --timeout --interval --methods --json --gpx --with-cached --verbose --help --version
--with-cached|--once --follow --last --provider --timeout --interval --methods --count --satellite-only --gpx --verbose --help --version
--count 2|--follow --provider --timeout --interval --methods --json --gpx --with-cached --verbose --help --version
CASES
# A value still completes as before: the methods after --methods.
COMP_WORDS=(zu-position --json --methods "")
COMP_CWORD=3
_zu_position
[ "${COMPREPLY[*]}" = "all satellite non-satellite none" ] ||
    { echo "FAIL: --methods offers \"${COMPREPLY[*]}\"" >&2; failed=1; }
[ "$failed" -eq 0 ] && echo "the completion offers what zu-position takes"
exit "$failed"
