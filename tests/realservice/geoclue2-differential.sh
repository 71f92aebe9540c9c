#!/usr/bin/env bash
# The simulator against the real GeoClue2 daemon: one scripted client runs the
# same calls (differential.script) against each, fed by the same NMEA track,
# and what every connection received must be the same.
#
#   geoclue2-differential.sh BUILD_DIR DATA_DIR
#
# The scripted client (zu-geoclue-script) already leaves out what may differ
# harmlessly: object numbers, error messages, the order of dictionary entries.
# Everything else (replies, error names, values, the order of replies and
# signals on each connection) must agree. Exit 0 pass, 1 fail, 77 skipped.
set -euo pipefail

build=${1:?usage: geoclue2-differential.sh BUILD_DIR DATA_DIR}
data=${2:?usage: geoclue2-differential.sh BUILD_DIR DATA_DIR}
here=$(cd "$(dirname "$0")" && pwd)
simulator=$build/bin/zu-geoclue-sim
client=$build/tests/zu-geoclue-script
script=$here/differential.script
run_wait=90
# shellcheck source=realservice.sh
. "$here/realservice.sh"

rs_require diff timeout
[ -x "$simulator" ] || skip "$simulator not built yet"
[ -x "$client" ] || skip "$client not built yet"

rs_begin zu-geoclue2-diff
rs_start_bus
# A sentence every five seconds, each stamped five seconds after the one
# before: the fixes come while the script waits for them, never in the middle
# of other steps, and the simulator replays the same track at its own pace, so
# that both see the same time stamps at the same moments (a TimeThreshold
# counts the seconds between time stamps).
rs_start_nmea "$here/differential.nmea" 5
rs_start_geoclue
rs_start_agent
echo "ok: GeoClue2 $("$daemon" --version) and its demo agent on a private bus"

DBUS_SYSTEM_BUS_ADDRESS=$bus timeout -k 5 "$run_wait" "$client" "$script" \
    >"$work/real.txt" 2>"$work/real-client.err" ||
    { echo "FAIL: the script did not run through against the real daemon"; cat "$work/real-client.err"; exit 1; }
stop_all

timeout -k 5 "$run_wait" "$simulator" --private --track "$work/track.nmea" \
    --exec "$client" "$script" >"$work/simulator.txt" 2>"$work/simulator.err" ||
    { echo "FAIL: the script did not run through against the simulator"; cat "$work/simulator.err"; exit 1; }

if diff -u --label real-daemon --label simulator "$work/real.txt" "$work/simulator.txt"; then
    echo "ok: $(grep -c ' > ' "$work/real.txt") calls, the same replies and signals on every connection"
else
    echo "FAIL: the simulator differs from the real daemon (lines above: - real, + simulator)"
    exit 1
fi
