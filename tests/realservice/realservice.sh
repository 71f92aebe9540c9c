# The real GeoClue2 daemon on a private bus, for the scripts that need it
# (tests/realservice/*.sh, bench/peer/run-peer.sh). Sourced, never run.
#
# The daemon runs on a private system-type dbus-daemon, in a private mount
# namespace with its own configuration bind-mounted over
# /etc/geoclue/geoclue.conf, its only source NMEA from a UNIX socket that socat
# serves; the demo agent registers for our user. The machine's system bus and
# configuration are never touched.
#
#   rs_require TOOL...          skip unless the daemon, the agent, these tools
#                               and a private mount namespace are there
#   rs_begin PREFIX             work directory $work, cleanup on exit
#   rs_start_bus                private bus; its address in $bus
#   rs_start_nmea TRACK [S]     NMEA server of TRACK, a sentence every S seconds
#   rs_start_geoclue [FILE...]  the daemon; FILEs are appended to its configuration
#   rs_start_agent              the demo agent, waited for until registered
#
# Callers may set before sourcing: data (default: the repository's
# data/realservice), startup_wait (seconds, default 20), RS_SKIP_FD (where the
# reason of a skip goes, default 1), and after rs_begin add checks to
# rs_cleanup_checks (names of functions that return non-zero on failure).

SKIP=77
: "${data:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../data/realservice" && pwd)}"
: "${startup_wait:=20}"
daemon=${ZU_GEOCLUE_DAEMON:-/usr/libexec/geoclue}
agent=${ZU_GEOCLUE_AGENT:-/usr/libexec/geoclue-2.0/demos/agent}
rs_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
started=() # process ids; each started with setsid, so also its group id
rs_cleanup_checks=()

skip() {
    echo "SKIP: $*" >&"${RS_SKIP_FD:-1}"
    exit "$SKIP"
}

rs_require() {
    [ -x "$daemon" ] || skip "GeoClue2 daemon $daemon not installed (apt-get install geoclue-2.0)"
    [ -x "$agent" ] || skip "GeoClue2 demo agent $agent not installed (apt-get install geoclue-2-demo)"
    [ -f /etc/geoclue/geoclue.conf ] || skip "/etc/geoclue/geoclue.conf missing: nothing to bind-mount over"
    local tool
    for tool in dbus-daemon dbus-send socat unshare mount setsid "$@"; do
        command -v "$tool" >/dev/null || skip "$tool not found (./run installs it)"
    done
    # The daemon's configuration is replaced in a mount namespace of its own:
    # as root directly, otherwise inside a user namespace where we are root.
    if unshare -m sh -c 'mount --make-rprivate /' 2>/dev/null; then
        namespace=(unshare -m)
    elif unshare -rm sh -c 'mount --make-rprivate /' 2>/dev/null; then
        namespace=(unshare -rm)
    else
        skip "no private mount namespace: needs root (unshare -m) or user namespaces (unshare -rm)"
    fi
}

# Starts "$@" in the background as the leader of a new process group, with
# output to the log file $1.
start() {
    local log=$1
    shift
    setsid "$@" >"$log" 2>&1 </dev/null &
    started+=("$!")
}

# Whether process group $1 has a member that is not a zombie. Children of a
# group leader that has gone are reaped by init, which may take its time.
group_alive() {
    kill -0 -- "-$1" 2>/dev/null || return 1
    local stat line state pgrp
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        read -r state _ pgrp _ <<<"${line##*) }"
        [ "$pgrp" = "$1" ] && [ "$state" != Z ] && return 0
    done
    return 1
}

# Ends what was started, the last first (the agent and the daemon before their
# bus), each group with SIGTERM and after 5 s with SIGKILL.
stop_all() {
    local n pid i
    for ((n = ${#started[@]} - 1; n >= 0; n--)); do
        pid=${started[n]}
        kill -TERM -- "-$pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            group_alive "$pid" || break
            sleep 0.1
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    started=()
}

show_logs() {
    local f
    for f in "$work"/*.log "$work"/*.err; do
        [ -s "$f" ] || continue
        echo "--- $(basename "$f") (last lines)"
        grep -v -E 'dconf-DEBUG|GSocketClient' "$f" | tail -n 40 || true
    done
}

rs_cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    local started_before=("${started[@]}")
    stop_all
    local pid check
    for pid in ${started_before[@]+"${started_before[@]}"}; do
        if group_alive "$pid"; then
            echo "FAIL: process group $pid still alive after cleanup"
            rc=1
        fi
    done
    if [ -n "${rs_host_conf_sum:-}" ] && [ "$(cksum </etc/geoclue/geoclue.conf)" != "$rs_host_conf_sum" ]; then
        echo "FAIL: /etc/geoclue/geoclue.conf of the machine changed"
        rc=1
    fi
    if grep -q ' /etc/geoclue/geoclue.conf ' /proc/self/mountinfo; then
        echo "FAIL: the test's configuration is mounted outside its namespace"
        rc=1
    fi
    for check in ${rs_cleanup_checks[@]+"${rs_cleanup_checks[@]}"}; do
        "$check" || rc=1
    done
    [ "$rc" -eq 0 ] || [ "$rc" -eq "$SKIP" ] || show_logs
    rm -rf "$work"
    exit "$rc"
}

rs_begin() {
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    rs_host_conf_sum=$(cksum </etc/geoclue/geoclue.conf)
    trap rs_cleanup EXIT
    trap 'exit 1' INT TERM HUP
}

# Waits until "$@" succeeds, at most $1 seconds.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

rs_start_bus() {
    bus_socket=$work/system_bus_socket
    bus=unix:path=$bus_socket
    sed -e "s|@BUS_SOCKET@|$bus_socket|" -e "s|@SERVICE_USER@|$(id -un)|" \
        "$data/system-bus.conf.in" >"$work/system-bus.conf"
    start "$work/dbus-daemon.log" dbus-daemon --nofork --config-file="$work/system-bus.conf"
    wait_for "$startup_wait" test -S "$bus_socket" || { echo "FAIL: dbus-daemon did not start"; exit 1; }
}

# The server replays the track from its start for every connection of the
# daemon. socat reads its addresses with a syntax of its own: the paths it sees
# are in the work directory, whose name holds only letters, digits, "/", "."
# and "-".
rs_start_nmea() {
    [ "$1" -ef "$work/track.nmea" ] || cp "$1" "$work/track.nmea"
    cp "$rs_here/nmea-serve.sh" "$work/nmea-serve.sh"
    nmea_socket=$work/nmea.socket
    start "$work/nmea-server.log" env ZU_NMEA_TRACK="$work/track.nmea" ZU_NMEA_INTERVAL="${2:-1}" \
        socat "UNIX-LISTEN:$nmea_socket,fork" "EXEC:$work/nmea-serve.sh"
    wait_for "$startup_wait" test -S "$nmea_socket" || { echo "FAIL: NMEA server did not start"; exit 1; }
}

# Whether org.freedesktop.GeoClue2 has an owner on the private bus.
name_owned() {
    DBUS_SYSTEM_BUS_ADDRESS=$bus dbus-send --system --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.GeoClue2 \
        2>/dev/null | grep -q 'boolean true'
}

# --timeout 0: the daemon must not leave on its own while a script runs (its
# default is 60 s without clients); the script ends it.
rs_start_geoclue() {
    sed -e "s|@NMEA_SOCKET@|$nmea_socket|" "$data/geoclue.conf.in" >"$work/geoclue.conf"
    local extra
    for extra in "$@"; do
        cat "$extra" >>"$work/geoclue.conf"
    done
    start "$work/geoclue.log" env G_MESSAGES_DEBUG=all DBUS_SYSTEM_BUS_ADDRESS="$bus" \
        "${namespace[@]}" sh -c 'mount --make-rprivate / &&
            mount --bind "$1" /etc/geoclue/geoclue.conf && exec "$2" --timeout 0' \
        geoclue-namespace "$work/geoclue.conf" "$daemon"
    wait_for "$startup_wait" name_owned || { echo "FAIL: GeoClue2 did not take its name"; exit 1; }
}

# 2.6 answers GetClient only once an agent of the caller's user is registered
# (whatever the configuration says of the desktop id). The demo agent needs the
# system bus and nothing else: no session bus, no display. It would show a
# notification only to ask about a sandboxed application, and 2.6 asks it
# about no other.
rs_agent_known() { grep -q "New agent for user ID '$(id -u)'" "$work/geoclue.log"; }
rs_start_agent() {
    start "$work/agent.log" env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: \
        DBUS_SYSTEM_BUS_ADDRESS="$bus" "$agent"
    wait_for "$startup_wait" rs_agent_known || { echo "FAIL: the demo agent did not register"; exit 1; }
}
