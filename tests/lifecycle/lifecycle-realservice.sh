#!/usr/bin/env bash
# The life-cycle cases against the real GeoClue2 daemon.
#
#   lifecycle-realservice.sh LIFECYCLE_TEST TRACK
#
# Starts a private system-type dbus-daemon, an NMEA server with TRACK (a
# moving receiver, a fix a second), the daemon in a private mount namespace
# and its demo agent (tests/realservice/realservice.sh), then runs each case of
# LIFECYCLE_TEST --real-service in a process of its own, so that a case that
# crashes does not hide the others. Exit 0 pass, 1 fail, 77 skipped.
set -euo pipefail

program=${1:?usage: lifecycle-realservice.sh LIFECYCLE_TEST TRACK}
track=${2:?usage: lifecycle-realservice.sh LIFECYCLE_TEST TRACK}
startup_wait=20
case_wait=120
# shellcheck source=../realservice/realservice.sh
. "$(dirname "$0")/../realservice/realservice.sh"

rs_require timeout
[ -x "$program" ] || skip "$program not built yet"

rs_begin zu-lifecycle
rs_start_bus
rs_start_nmea "$track"
rs_start_geoclue
rs_start_agent
echo "ok: GeoClue2 $("$daemon" --version) and its agent on the private bus"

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
