#!/usr/bin/env bash
# Two and three sources in one sandboxed application, end to end through
# Debian's real xdg-desktop-portal with the test's Access backend and the
# simulator behind it: each source gets its positions, one ends or is deleted
# inside its own signal and the others go on; the portal is still the same
# process at the end and complained of no session or Request it could not
# export (sources of one process that asked for the same handles). Then a
# source that ends and starts again while the portal starts its session.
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
start dbus-monitor --address "$system_bus" >"$work/system-monitor.log" 2>&1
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

# A source that ends and starts again while the portal still starts its first
# session (GeoClue2's Start made slow): the portal holds that session while it
# waits and closes it only then, with a Stop of its one client that comes
# after the second session's Start. Known and left: said, and failed only
# with ZU_PORTAL_STRICT=1.
DBUS_SYSTEM_BUS_ADDRESS=$system_bus dbus-send --system --print-reply --dest=org.freedesktop.GeoClue2 \
    /io/zuframework/GeoClue2Simulator io.zuframework.GeoClue2Simulator.Control.DelayNext \
    string:Start uint32:500 >/dev/null
sandboxed restart-while-starting io.zuframework.PortalSources "$program" --portal-case restart-while-starting
sed 's/^/  /' "$work/restart-while-starting.out"
last_call=$({ grep -a -E '^method call .*interface=org.freedesktop.GeoClue2.Client; member=(Start|Stop)' \
    "$work/system-monitor.log" || true; } | tail -n 1 | sed -E 's/.*member=//')
if [ "$status" -eq 0 ]; then
    pass "ended and started again while the portal started: the positions go on"
elif [ "$last_call" = Stop ] && [ -z "${ZU_PORTAL_STRICT:-}" ]; then
    pass "known fault: a session closed while the portal starts it stops the portal's client after the next session's Start"
else
    fail "restart-while-starting: exit $status, the portal's last call to its client: ${last_call:-none}"
    show restart-while-starting | grep -v '^    out:' || true
fi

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
