#!/usr/bin/env bash
# zu-position and the plug-in against the real GeoClue2 daemon.
#
#   geoclue2-e2e.sh BUILD_DIR DATA_DIR
#
# Starts a private system-type dbus-daemon, an NMEA server on a UNIX socket
# (socat, with the sentences of DATA_DIR/track.nmea), the GeoClue2 daemon in a
# private mount namespace with DATA_DIR/geoclue.conf.in bind-mounted over
# /etc/geoclue/geoclue.conf, and the demo agent; then runs zu-position against
# them and checks what it prints against the sentences served. The machine's
# system bus and configuration are never touched. Exit 0 pass, 1 fail,
# 77 skipped (daemon, tools or namespaces missing).
set -euo pipefail

build=${1:?usage: geoclue2-e2e.sh BUILD_DIR DATA_DIR}
data=${2:?usage: geoclue2-e2e.sh BUILD_DIR DATA_DIR}
zu_position=$build/bin/zu-position
# Deadlines, in seconds: for a service to come up, and for one zu-position run.
# Generous, since the Arm build runs under emulation.
startup_wait=20
run_wait=90
# shellcheck source=realservice.sh
. "$(dirname "$0")/realservice.sh"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# --- What the test needs -----------------------------------------------------

rs_require jq timeout date awk
[ -x "$zu_position" ] || skip "$zu_position not built yet"

# --- The private bus, the NMEA server, the daemon and the agent --------------

rs_begin zu-geoclue2
rs_start_bus
rs_start_nmea "$data/track.nmea"
rs_start_geoclue
pass "GeoClue2 $("$daemon" --version) owns org.freedesktop.GeoClue2 on the private bus"
rs_start_agent
pass "demo agent registered for user $(id -u)"

# --- zu-position runs --------------------------------------------------------

# run NAME DATA_HOME [VAR=VALUE...] -- ARGS...: runs zu-position, bounded by a
# deadline; output in $work/NAME.out and .err, exit status in $status.
run() {
    local name=$1 home=$2
    shift 2
    local vars=()
    while [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    shift
    mkdir -p "$home"
    status=0
    env -u ZU_GEOCLUE_APP_DESKTOP_ID XDG_DATA_HOME="$home" DBUS_SYSTEM_BUS_ADDRESS="$bus" \
        DBUS_SESSION_BUS_ADDRESS=disabled: ZU_LOGGING_RULES='zu.positioning.geoclue2.debug=true' \
        ${vars[@]+"${vars[@]}"} timeout -k 5 "$run_wait" "$zu_position" "$@" \
        >"$work/$name.out" 2>"$work/$name.err" || status=$?
}

# The sentences served, as "time-of-day latitude longitude altitude hdop" in
# degrees and metres, one line each.
expected=$(awk -F, '$1 ~ /GGA$/ {
    lat = int($3 / 100) + ($3 - 100 * int($3 / 100)) / 60; if ($4 == "S") lat = -lat
    lon = int($5 / 100) + ($5 - 100 * int($5 / 100)) / 60; if ($6 == "W") lon = -lon
    printf "%s %.9f %.9f %s %s\n", substr($2, 1, 6), lat, lon, $10, $9 }' "$work/track.nmea")

# 2.6 turns the HDOP into an accuracy by steps; other versions compute it
# differently, so the value is checked for 2.6 only.
accuracy_for_hdop() {
    awk -v h="$1" 'BEGIN { print (h <= 1) ? 0 : (h <= 2) ? 1 : (h <= 5) ? 3 : (h <= 10) ? 50 : (h <= 20) ? 100 : 300 }'
}
exact_accuracy=false
case "$("$daemon" --version)" in 2.6.*) exact_accuracy=true ;; esac

# count_lines TEXT: the number of lines in TEXT, 0 when it is empty.
count_lines() { if [ -z "$1" ]; then echo 0; else wc -l <<<"$1"; fi; }

# position_fields FILE: "time-of-day latitude longitude altitude accuracy
# timestamp" of every position line, the time of day in UTC.
position_fields() {
    local ts rest
    jq -r 'select(.type == "position") |
        "\(.timestamp) \(.latitude) \(.longitude) \(.altitude) \(.horizontal_accuracy)"' "$1" |
        while read -r ts rest; do
            echo "$(date -u -d "$ts" +%H%M%S) $rest $ts"
        done || true
}

# check_position LABEL "FIELDS" N: the position FIELDS matches sentence N (from 1).
check_position() {
    local label=$1 got=$2 want
    want=$(sed -n "${3}p" <<<"$expected")
    read -r g_time g_lat g_lon g_alt g_acc g_ts <<<"$got"
    read -r w_time w_lat w_lon w_alt w_hdop <<<"$want"
    local w_acc=
    $exact_accuracy && w_acc=$(accuracy_for_hdop "$w_hdop")
    if awk -v gl="$g_lat" -v wl="$w_lat" -v go="$g_lon" -v wo="$w_lon" -v ga="$g_alt" -v wa="$w_alt" \
        -v gc="$g_acc" -v wc="$w_acc" 'function abs(x) { return x < 0 ? -x : x }
        BEGIN { exit !(abs(gl - wl) < 1e-6 && abs(go - wo) < 1e-6 && abs(ga - wa) < 1e-3 &&
                       gc >= 0 && (wc == "" || abs(gc - wc) < 1e-9)) }' &&
        [ "$g_time" = "$w_time" ]; then
        pass "$label: $g_lat $g_lon ${g_alt} m ±${g_acc} m at $g_ts is sentence $3"
    else
        fail "$label: got '$got', sentence $3 is '$want' (accuracy ${w_acc:-any})"
    fi
}

# check_last LABEL DATA_HOME "FIELDS": --last with DATA_HOME prints the
# position FIELDS without its accuracy: the file keeps coordinate and time only.
check_last() {
    run "$1" "$2" -- --last --json
    local got want
    got=$(position_fields "$work/$1.out")
    want=$(awk '{ $5 = "null"; print }' <<<"$3")
    if [ "$status" -eq 0 ] && [ "$got" = "$want" ]; then
        pass "$1: the last known position is the last one printed"
    else
        fail "$1: exit $status, '$got', expected '$want'"
    fi
}

# Which methods the service offers: with its NMEA source it has exact accuracy.
run supported "$work/home-supported" -- --supported --json
if [ "$status" -eq 0 ] && jq -e 'select(.type == "supported") | .methods | index("satellite")' \
    "$work/supported.out" >/dev/null; then
    pass "supported: $(jq -c .methods "$work/supported.out")"
else
    fail "supported: exit $status, '$(cat "$work/supported.out")', expected satellite among the methods"
fi

# One position. An empty ZU_GEOCLUE_APP_DESKTOP_ID counts as unset: the desktop
# id is the application's name, "zu-position", which the configuration allows.
run once "$work/home-once" ZU_GEOCLUE_APP_DESKTOP_ID= -- --once --json --timeout 30000
once=$(position_fields "$work/once.out")
if [ "$status" -eq 0 ] && [ "$(count_lines "$once")" -eq 1 ]; then
    check_position once "$once" 1
else
    fail "once: exit $status, '$(cat "$work/once.out")', expected one position"
fi
check_last last-after-once "$work/home-once" "$once"

# Three positions in a row, in the order served. The first location may come
# twice: when it is there before the source reads the Client's Location after
# Start, the LocationUpdated that announced it is handled as well.
run follow "$work/home-follow" -- --follow --count 3 --json
follow=$(position_fields "$work/follow.out")
if [ "$status" -eq 0 ] && [ "$(count_lines "$follow")" -eq 3 ]; then
    sentences=(1 2 3)
    if [ "$(sed -n 1p <<<"$follow")" = "$(sed -n 2p <<<"$follow")" ]; then
        echo "note: follow: the first location was delivered twice"
        sentences=(1 1 2)
    fi
    for n in 1 2 3; do
        check_position "follow #$n" "$(sed -n "${n}p" <<<"$follow")" "${sentences[n - 1]}"
    done
else
    fail "follow: exit $status, '$(cat "$work/follow.out")', expected three positions"
fi
check_last last-after-follow "$work/home-follow" "$(tail -n 1 <<<"$follow")"

# The desktop id comes from ZU_GEOCLUE_APP_DESKTOP_ID when set: the service
# refuses this one by its configuration, and zu-position reports an error.
run denied "$work/home-denied" ZU_GEOCLUE_APP_DESKTOP_ID=zu-position-denied -- --once --json --timeout 30000
if [ "$status" -eq 1 ] && ! grep -q '"type":"position"' "$work/denied.out" &&
    grep -q "zu-position-denied" "$work/geoclue.log"; then
    pass "denied: the service refused desktop id zu-position-denied, exit 1"
else
    fail "denied: exit $status, '$(cat "$work/denied.out")', expected exit 1 and no position"
fi

# "Where am I now" while following: with TimeThreshold 30 the daemon sends
# the next fix only after 30 s, yet a single request with a 3 s timeout, asked
# on the turn after the first position, is answered from the client's current
# location.
where_now=$build/tests/zu-test-where-now
if [ -x "$where_now" ]; then
    status=0
    env XDG_DATA_HOME="$work/home-where-now" DBUS_SYSTEM_BUS_ADDRESS="$bus" \
        DBUS_SESSION_BUS_ADDRESS=disabled: ZU_GEOCLUE_APP_DESKTOP_ID=zu-position \
        timeout -k 5 "$run_wait" "$where_now" >"$work/where-now.out" 2>"$work/where-now.err" ||
        status=$?
    if [ "$status" -eq 0 ]; then
        pass "where-now: a single request while following is answered at once"
    else
        fail "where-now: exit $status, '$(cat "$work/where-now.out")'"
    fi
fi

# --- The service restarts under --follow ---------------------------------------

# zu-position follows; the daemon is killed and started again, with its agent
# (2.6 serves a client only once an agent has registered with the instance).
# The source drops the client that went with the old instance and acquires a
# new one: positions come again, without an error.
restart_group_of() { # the started process group whose leader runs $1
    local pid target
    target=$(readlink -f "$1")
    for pid in "${started[@]}"; do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$target" ] && { echo "$pid"; return 0; }
    done
    return 1
}
restart_positions() { jq -r 'select(.type == "position") | .timestamp' "$work/restart.out" 2>/dev/null | wc -l; }
restart_name_gone() { ! name_owned; }
restart_positions_above() { [ "$(restart_positions)" -gt "$1" ]; }
restart_check() {
    local daemon_group agent_group before
    setsid env -u ZU_GEOCLUE_APP_DESKTOP_ID XDG_DATA_HOME="$work/home-restart" \
        DBUS_SYSTEM_BUS_ADDRESS="$bus" DBUS_SESSION_BUS_ADDRESS=disabled: \
        ZU_LOGGING_RULES='zu.positioning.geoclue2.debug=true' \
        "$zu_position" --follow --json >"$work/restart.out" 2>"$work/restart.err" </dev/null &
    local follower=$!
    started+=("$follower")
    wait_for "$run_wait" restart_positions_above 0 ||
        { fail "restart: no position before the restart"; return; }

    daemon_group=$(restart_group_of "$daemon") || { fail "restart: daemon not found"; return; }
    agent_group=$(restart_group_of "$agent") || { fail "restart: agent not found"; return; }
    kill -KILL -- "-$daemon_group" "-$agent_group"
    wait "$daemon_group" "$agent_group" 2>/dev/null || true
    wait_for "$startup_wait" restart_name_gone || { fail "restart: the daemon kept its name"; return; }
    sleep 1 # positions that were on their way when the daemon died are in by now
    before=$(restart_positions)

    start "$work/geoclue-restarted.log" env G_MESSAGES_DEBUG=all DBUS_SYSTEM_BUS_ADDRESS="$bus" \
        "${namespace[@]}" sh -c 'mount --make-rprivate / &&
            mount --bind "$1" /etc/geoclue/geoclue.conf && exec "$2" --timeout 0' \
        geoclue-namespace "$work/geoclue.conf" "$daemon"
    wait_for "$startup_wait" name_owned || { fail "restart: GeoClue2 did not come back"; return; }
    start "$work/agent-restarted.log" env -u DISPLAY -u WAYLAND_DISPLAY \
        DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS="$bus" "$agent"

    if wait_for "$run_wait" restart_positions_above "$before"; then
        pass "restart: positions continue from the restarted daemon ($before before, $(restart_positions) now)"
    else
        fail "restart: no position after the restart ($before before)"
    fi
    if grep -q '"type":"error"' "$work/restart.out"; then
        fail "restart: an error was reported: $(grep '"type":"error"' "$work/restart.out")"
    fi
    kill -TERM "$follower"
    local rc=0
    wait "$follower" || rc=$?
    [ "$rc" -eq 0 ] && pass "restart: --follow ended by SIGTERM with status 0" ||
        fail "restart: --follow ended with status $rc"
}
restart_check

# --- Why no position comes ---------------------------------------------------

# The process group that was started for program $1 (started with exec, so
# the group leader is the program itself).
started_group_of() {
    local pid
    for pid in "${started[@]}"; do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$1" ] && { echo "$pid"; return 0; }
    done
    return 1
}
# Ends process group $1 (SIGTERM, SIGKILL after 5 s) and waits for it.
stop_group() {
    local i
    kill -TERM -- "-$1" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        group_alive "$1" || break
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# reason_says NAME STATUS TEXT...: run NAME ended with STATUS, and its reason
# line holds every TEXT.
reason_says() {
    local name=$1 want=$2 line
    shift 2
    line=$(grep '^zu-position: ' "$work/$name.err" | tail -n 1)
    [ "$status" -eq "$want" ] || { fail "$name: exit $status, expected $want ($line)"; return; }
    for text in "$@"; do
        grep -qF -- "$text" <<<"$line" || { fail "$name: '$text' missing in '$line'"; return; }
    done
    pass "$name: $line"
}

# A refused desktop id: the reason names the id and its section of the configuration.
run denied-reason "$work/home-denied" ZU_GEOCLUE_APP_DESKTOP_ID=zu-position-denied -- --once --timeout 30000
reason_says denied-reason 1 "refused the desktop id \"zu-position-denied\"" \
    "[zu-position-denied] section of /etc/geoclue/geoclue.conf"

# No agent for the user: 2.6 hands out no client, and the reason names the agent.
if agent_group=$(started_group_of "$agent"); then
    stop_group "$agent_group"
    run no-agent "$work/home-no-agent" -- --once --timeout 3000
    reason_says no-agent 3 "no position within the timeout" "agent" "user ID $(id -u)"
else
    fail "no-agent: the demo agent's process was not found"
fi

# --follow without an agent keeps waiting: 2.6 holds CreateClient until an
# agent registers, and the program says once why; an agent started later brings
# the position. The bus's call timeout is shortened from 25 s to 5 s
# (SYSTEMD_BUS_TIMEOUT, sd-bus's own setting), and the wait runs past two of
# them: the one CreateClient waits for its answer (no timeout of its own), so
# the daemon ends up holding one client for the program, not one for each
# call that timed out. The program's notice of silence comes after 3 s.
follow_reason() { grep -q '^zu-position: .*agent.*still waiting' "$work/no-agent-follow.err"; }
# The Client objects that the daemon holds, by its object tree.
held_clients() {
    DBUS_SYSTEM_BUS_ADDRESS=$bus dbus-send --system --print-reply --dest=org.freedesktop.GeoClue2 \
        /org/freedesktop/GeoClue2/Client org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null |
        grep -c '<node name="' || true
}
follow_positions() { jq -r 'select(.type == "position") | .timestamp' "$work/no-agent-follow.out" 2>/dev/null | wc -l; }
follow_positioned() { [ "$(follow_positions)" -gt 0 ]; }
no_agent_follow_check() {
    setsid env -u ZU_GEOCLUE_APP_DESKTOP_ID XDG_DATA_HOME="$work/home-no-agent-follow" \
        DBUS_SYSTEM_BUS_ADDRESS="$bus" DBUS_SESSION_BUS_ADDRESS=disabled: SYSTEMD_BUS_TIMEOUT=5 \
        ZU_POSITION_SILENCE_NOTICE_MS=3000 "$zu_position" --follow --json >"$work/no-agent-follow.out" 2>"$work/no-agent-follow.err" \
        </dev/null &
    local follower=$!
    started+=("$follower")
    wait_for "$run_wait" follow_reason ||
        { fail "no-agent follow: no reason line ($(cat "$work/no-agent-follow.err"))"; return; }
    sleep 9 # past two call timeouts: still running, nothing more said
    if ! kill -0 "$follower" 2>/dev/null; then
        fail "no-agent follow: the program ended without an agent ($(cat "$work/no-agent-follow.err"))"
        return
    fi
    pass "no-agent follow: still waiting and said why: $(grep '^zu-position: ' "$work/no-agent-follow.err")"
    start "$work/agent-late.log" env -u DISPLAY -u WAYLAND_DISPLAY \
        DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS="$bus" "$agent"
    local late_agent=${started[-1]}
    if wait_for "$run_wait" follow_positioned; then
        pass "no-agent follow: the agent started later brought a position"
    else
        fail "no-agent follow: no position after the agent came ($(cat "$work/no-agent-follow.err"))"
    fi
    local clients
    clients=$(held_clients)
    if [ "$clients" -eq 1 ]; then
        pass "no-agent follow: the daemon holds one client for the program"
    else
        fail "no-agent follow: the daemon holds $clients clients, one wanted"
    fi
    [ "$(grep -c '^zu-position: ' "$work/no-agent-follow.err")" -eq 1 ] ||
        fail "no-agent follow: more than one reason line: $(cat "$work/no-agent-follow.err")"
    grep -q '"type":"error"' "$work/no-agent-follow.out" &&
        fail "no-agent follow: an error line: $(grep '"type":"error"' "$work/no-agent-follow.out")"
    kill -TERM "$follower"
    local rc=0
    wait "$follower" || rc=$?
    [ "$rc" -eq 0 ] || fail "no-agent follow: ended with status $rc"
    stop_group "$late_agent"
}
no_agent_follow_check

# Every source off: the client starts, no location comes, and the reason names
# the sources. The daemon is started again with such a configuration, and an
# agent for it.
if daemon_group=$(started_group_of "$daemon"); then
    stop_group "$daemon_group"
    awk '/^\[/ { section = $0 } section == "[network-nmea]" && /^enable=/ { $0 = "enable=false" } 1' \
        "$work/geoclue.conf" >"$work/geoclue-no-sources.conf"
    start "$work/geoclue-no-sources.log" env G_MESSAGES_DEBUG=all DBUS_SYSTEM_BUS_ADDRESS="$bus" \
        "${namespace[@]}" sh -c 'mount --make-rprivate / &&
            mount --bind "$1" /etc/geoclue/geoclue.conf && exec "$2" --timeout 0' \
        geoclue-namespace "$work/geoclue-no-sources.conf" "$daemon"
    wait_for "$startup_wait" name_owned || fail "no-sources: GeoClue2 did not take its name again"
    start "$work/agent-no-sources.log" env -u DISPLAY -u WAYLAND_DISPLAY \
        DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS="$bus" "$agent"
    agent_back() { grep -q "New agent for user ID '$(id -u)'" "$work/geoclue-no-sources.log"; }
    wait_for "$startup_wait" agent_back || fail "no-sources: the demo agent did not register"
    run no-sources "$work/home-no-sources" -- --once --timeout 3000
    reason_says no-sources 3 "no position within the timeout" "none of its sources has a fix"
else
    fail "no-sources: the daemon's process was not found"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
