#!/usr/bin/env bash
# Two and three sources in one sandboxed application, end to end through
# Debian's real xdg-desktop-portal with the test's Access backend and the
# simulator behind it: each source gets its positions, one ends or is deleted
# inside its own signal and the others go on; the portal is still the same
# process at the end and complained of no session or Request it could not
# export (sources of one process that asked for the same handles).
#
#   portal-sources.sh BUILD_DIR TRACK
#
# Exit 0 pass, 1 fail, 77 skipped (portal, tools or namespaces missing).
set -euo pipefail

build=$(cd "${1:?usage: portal-sources.sh BUILD_DIR TRACK}" && pwd)
track=${2:?usage: portal-sources.sh BUILD_DIR TRACK}
program=$build/tests/lifecycle_test
# shellcheck source-path=SCRIPTDIR source=portal-env.sh
. "$(dirname "$0")/portal-env.sh"

pe_require "$program" "$build/bin/zu-geoclue-sim"
pe_begin
pe_start_simulator --track "$track" --speed 50 --loop
pe_start_portal
first_pid=$(portal_pid)

for name in two-sources two-sources-delete three-sources; do
    sandboxed "$name" io.zuframework.PortalSources "$program" --portal-case "$name"
    sed 's/^/  /' "$work/$name.out"
    if [ "$status" -ne 0 ]; then
        fail "$name: exit $status"
        show "$name" | grep -v '^    out:' || true
    fi
done

now_pid=$(portal_pid || true)
if [ "$now_pid" = "$first_pid" ] && kill -0 "$first_pid" 2>/dev/null; then
    pass "the portal (pid $first_pid) still runs"
else
    fail "the portal (pid $first_pid) is gone (now: ${now_pid:-none})"
fi
if [ -z "$(portal_failures)" ]; then
    pass "the portal logged no export failure"
else
    fail "the portal complained:"
    portal_failures | sed 's/^/    /'
fi

[ "$failures" -eq 0 ] || exit 1
echo "all cases of several sources passed"
