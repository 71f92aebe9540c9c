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

SKIP=77
build=${1:?usage: run-peer.sh BUILD_DIR ROUNDS}
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
main=$(cd "$here/../.." && pwd)
data=$main/data/realservice
daemon=${ZU_GEOCLUE_DAEMON:-/usr/libexec/geoclue}
agent=${ZU_GEOCLUE_AGENT:-/usr/libexec/geoclue-2.0/demos/agent}
peer=${ZU_GEOCLUE_WHERE_AM_I:-/usr/libexec/geoclue-2.0/demos/where-am-i}
probe=$build/bin/zu-bench-peer
positions=${ZU_PEER_POSITIONS:-60}
interval=${ZU_PEER_NMEA_INTERVAL:-0.05} # seconds between sentences
startup_wait=20

skip() {
    echo "$*" >&2
    exit "$SKIP"
}
[ -x "$daemon" ] || skip "GeoClue2 daemon $daemon not installed (geoclue-2.0)"
[ -x "$agent" ] || skip "demo agent $agent not installed (geoclue-2-demo)"
[ -x "$peer" ] || skip "where-am-i $peer not installed (geoclue-2-demo)"
[ -f /etc/geoclue/geoclue.conf ] || skip "/etc/geoclue/geoclue.conf missing: nothing to bind-mount over"
for tool in dbus-daemon dbus-send socat unshare mount setsid; do
    command -v "$tool" >/dev/null || skip "$tool not found"
done
[ -x "$probe" ] || skip "$probe not built"
if unshare -m sh -c 'mount --make-rprivate /' 2>/dev/null; then
    namespace=(unshare -m)
elif unshare -rm sh -c 'mount --make-rprivate /' 2>/dev/null; then
    namespace=(unshare -rm)
else
    skip "no private mount namespace (needs root or user namespaces)"
fi

work=$(mktemp -d /tmp/zu-bench-peer.XXXXXX)
started=()
start() {
    local log=$1
    shift
    setsid "$@" >"$log" 2>&1 </dev/null &
    started+=("$!")
}
cleanup() {
    local n pid i
    for ((n = ${#started[@]} - 1; n >= 0; n--)); do
        pid=${started[n]}
        kill -TERM -- "-$pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            kill -0 -- "-$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
fail() {
    echo "$*" >&2
    for f in "$work"/*.log; do
        [ -s "$f" ] && { echo "--- $(basename "$f")" >&2; tail -n 15 "$f" >&2; }
    done
    exit 1
}

bus_socket=$work/system_bus_socket
bus=unix:path=$bus_socket
sed -e "s|@BUS_SOCKET@|$bus_socket|" -e "s|@SERVICE_USER@|$(id -un)|" \
    "$data/system-bus.conf.in" >"$work/system-bus.conf"
start "$work/dbus-daemon.log" dbus-daemon --nofork --config-file="$work/system-bus.conf"
wait_for "$startup_wait" test -S "$bus_socket" || fail "dbus-daemon did not start"

cp "$main/tests/realservice/nmea-serve.sh" "$work/nmea-serve.sh"
nmea_socket=$work/nmea.socket
"$probe" nmea 1 1000 >"$work/track.nmea"
start "$work/nmea-server.log" env ZU_NMEA_TRACK="$work/track.nmea" ZU_NMEA_INTERVAL="$interval" \
    socat "UNIX-LISTEN:$nmea_socket,fork" "EXEC:$work/nmea-serve.sh"
wait_for "$startup_wait" test -S "$nmea_socket" || fail "NMEA server did not start"

{
    sed -e "s|@NMEA_SOCKET@|$nmea_socket|" "$data/geoclue.conf.in"
    printf '\n# The peer of the benchmark, allowed like zu-position.\n'
    printf '[geoclue-where-am-i]\nallowed=true\nsystem=false\nusers=\n'
} >"$work/geoclue.conf"
start "$work/geoclue.log" env DBUS_SYSTEM_BUS_ADDRESS="$bus" \
    "${namespace[@]}" sh -c 'mount --make-rprivate / &&
        mount --bind "$1" /etc/geoclue/geoclue.conf && exec "$2" --timeout 0' \
    geoclue-namespace "$work/geoclue.conf" "$daemon"
name_owned() {
    DBUS_SYSTEM_BUS_ADDRESS=$bus dbus-send --system --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.GeoClue2 \
        2>/dev/null | grep -q 'boolean true'
}
wait_for "$startup_wait" name_owned || fail "GeoClue2 did not take its name"
start "$work/agent.log" env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: \
    DBUS_SYSTEM_BUS_ADDRESS="$bus" "$agent"
sleep 1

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
