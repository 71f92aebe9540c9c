#!/usr/bin/env bash
# The life-cycle cases against the real GeoClue2 daemon.
#
#   lifecycle-realservice.sh LIFECYCLE_TEST
#
# Starts a private system-type dbus-daemon, an NMEA server of a receiver on
# the move (nmea-live.sh, a fix a second), the daemon in a private mount namespace
# and its demo agent (tests/realservice/realservice.sh), then runs each case of
# LIFECYCLE_TEST --real-service in a process of its own, so that a case that
# crashes does not hide the others. The demo's where-am-i keeps a client of
# its own started meanwhile: 2.6 loses its NMEA socket for good when it is
# stopped and started again within moments (it logs "Socket closed." and
# drops its accuracy to 0), and a peer that stays started keeps the daemon's
# sources running whatever our clients do. Exit 0 pass, 1 fail, 77 skipped.
set -euo pipefail

program=${1:?usage: lifecycle-realservice.sh LIFECYCLE_TEST}
here=$(cd "$(dirname "$0")" && pwd)
startup_wait=20
case_wait=120
# shellcheck source-path=SCRIPTDIR source=../realservice/realservice.sh
. "$here/../realservice/realservice.sh"

rs_require timeout awk date
[ -x "$program" ] || skip "$program not built yet"
peer=${ZU_GEOCLUE_WHERE_AM_I:-/usr/libexec/geoclue-2.0/demos/where-am-i}
[ -x "$peer" ] || skip "where-am-i $peer not installed (geoclue-2-demo)"

rs_begin zu-lifecycle
rs_start_bus
# As rs_start_nmea does, with live sentences in place of a replayed track.
cp "$here/nmea-live.sh" "$work/nmea-live.sh"
nmea_socket=$work/nmea.socket
start "$work/nmea-server.log" socat "UNIX-LISTEN:$nmea_socket,fork" "EXEC:$work/nmea-live.sh"
wait_for "$startup_wait" test -S "$nmea_socket" || { echo "FAIL: NMEA server did not start"; exit 1; }
printf '\n# The steady peer of the test, allowed like zu-position.\n[geoclue-where-am-i]\nallowed=true\nsystem=false\nusers=\n' \
    >"$work/peer.conf"
rs_start_geoclue "$work/peer.conf"
rs_start_agent
start "$work/where-am-i.log" env DBUS_SYSTEM_BUS_ADDRESS="$bus" DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$peer" --accuracy-level 8 --timeout 600
peer_has_fix() { grep -q 'Latitude:' "$work/where-am-i.log"; }
wait_for "$startup_wait" peer_has_fix || { echo "FAIL: where-am-i got no position"; exit 1; }
echo "ok: GeoClue2 $("$daemon" --version), its agent and where-am-i on the private bus"

failures=0
for name in two-sources restart-in-one-turn request-next-turn; do
    mkdir -p "$work/home-$name"
    status=0
    # The desktop id that the daemon's configuration allows without asking.
    env XDG_DATA_HOME="$work/home-$name" DBUS_SYSTEM_BUS_ADDRESS="$bus" \
        DBUS_SESSION_BUS_ADDRESS=disabled: ZU_GEOCLUE_APP_DESKTOP_ID=zu-position \
        ZU_LOGGING_RULES='zu.positioning.geoclue2.debug=true' \
        timeout -k 5 "$case_wait" "$program" --real-service "$name" \
        2>"$work/$name.err" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: $name: exit $status; its log:"
        tail -n 30 "$work/$name.err" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
