#!/usr/bin/env bash
# zu-position against Debian's where-am-i (libgeoclue) on the real GeoClue2
# daemon, fed by the same NMEA socket, requesting the same accuracy level.
#
#   bench/peer/run-peer.sh BUILD_DIR ROUNDS
#
# Private system bus, NMEA server and daemon set up as in the real-service test
# (tests/realservice: its NMEA server script, data/realservice: its bus policy
# and daemon configuration, to which where-am-i's desktop id is added). For
# each round, both clients in turn (alternating which goes first) on a fresh
# NMEA track: time to the first position from process start, and CPU time per
# position. Prints "round N ZU_FIRST_MS PEER_FIRST_MS ZU_CPU_US PEER_CPU_US"
# lines and "note ..." lines. Exit 77 with the reason on stderr when the daemon,
# its demo programs, the tools or a private mount namespace are missing.
set -eu

build=${1:?usage: run-peer.sh BUILD_DIR ROUNDS}
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
main=$(cd "$here/../.." && pwd)
data=$main/data/realservice
peer=${ZU_GEOCLUE_WHERE_AM_I:-/usr/libexec/geoclue-2.0/demos/where-am-i}
probe=$build/bin/zu-bench-peer
positions=${ZU_PEER_POSITIONS:-60}
interval=${ZU_PEER_NMEA_INTERVAL:-0.05} # seconds between sentences
startup_wait=20
RS_SKIP_FD=2
# shellcheck source=../../tests/realservice/realservice.sh
. "$main/tests/realservice/realservice.sh"

rs_require
[ -x "$peer" ] || skip "where-am-i $peer not installed (geoclue-2-demo)"
[ -x "$probe" ] || skip "$probe not built"

fail() {
    echo "$*" >&2
    for f in "$work"/*.log; do
        [ -s "$f" ] && { echo "--- $(basename "$f")" >&2; tail -n 15 "$f" >&2; }
    done
    exit 1
}

rs_begin zu-bench-peer
rs_start_bus
"$probe" nmea 1 1000 >"$work/track.nmea"
rs_start_nmea "$work/track.nmea" "$interval"
{
    printf '\n# The peer of the benchmark, allowed like zu-position.\n'
    printf '[geoclue-where-am-i]\nallowed=true\nsystem=false\nusers=\n'
} >"$work/peer.conf"
rs_start_geoclue "$work/peer.conf"
rs_start_agent

# run_client zu|peer: "first_ms=... cpu_us_per_position=... positions=N".
run_client() {
    # A fresh track for every client: the server replays it from the start
    # for each connection of the daemon, with times from now on.
    "$probe" nmea 100000 "$(awk -v s="$interval" 'BEGIN { print int(s * 1000) }')" \
        >"$work/track.nmea.new"
    mv "$work/track.nmea.new" "$work/track.nmea"
    mkdir -p "$work/home"
    rm -f "$work/home/zuposition-geoclue2"
    local client=()
    if [ "$1" = zu ]; then
        client=("$build/bin/zu-position" --follow --json)
        pattern='{"type":"position"'
    else
        client=("$peer" --accuracy-level 8 --timeout 120)
        pattern='Latitude:'
    fi
    env -u ZU_GEOCLUE_APP_DESKTOP_ID XDG_DATA_HOME="$work/home" DBUS_SYSTEM_BUS_ADDRESS="$bus" \
        DBUS_SESSION_BUS_ADDRESS=disabled: \
        "$probe" probe "$pattern" "$positions" 60 -- "${client[@]}" 2>>"$work/probe.log"
}

value() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }
for ((r = 1; r <= rounds; r++)); do
    order=(zu peer)
    ((r % 2)) || order=(peer zu)
    for who in "${order[@]}"; do
        line=$(run_client "$who") || fail "$who gave no positions in round $r"
        echo "note-raw round $r $who: $line" >&2
        declare "first_$who=$(value first_ms "$line")" "cpu_$who=$(value cpu_us_per_position "$line")"
    done
    echo "round $r $first_zu $first_peer $cpu_zu $cpu_peer"
done
echo "note GeoClue2 $("$daemon" --version 2>/dev/null | head -n 1); NMEA sentences every ${interval} s; $positions positions per client and round; CPU time is all threads of the client (schedstat) from its first position to its last, divided by the positions in between."
