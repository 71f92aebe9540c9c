#!/usr/bin/env bash
# The plug-in inside a sandbox, end to end: zu-position, made to look like a
# Flatpak application to the portal (a private mount namespace whose root has
# a .flatpak-info), gets its positions through Debian's real
# xdg-desktop-portal (with its permission store) on a private session bus,
# which asks the simulator on a private system bus as GeoClue2, and asks the
# user through the test's own Access backend.
#
#   portal-e2e.sh BUILD_DIR TRACK
#
# Exit 0 pass, 1 fail, 77 skipped (portal, tools or namespaces missing).
set -euo pipefail

build=${1:?usage: portal-e2e.sh BUILD_DIR TRACK}
track=${2:?usage: portal-e2e.sh BUILD_DIR TRACK}
zu_position=$build/bin/zu-position
simulator=$build/bin/zu-geoclue-sim
backend=$build/tests/zu-test-access-backend
portal=${ZU_PORTAL_DAEMON:-/usr/libexec/xdg-desktop-portal}
store=${ZU_PERMISSION_STORE:-/usr/libexec/xdg-permission-store}
# Deadlines in seconds, generous for the Arm build under emulation.
startup_wait=20
run_wait=60

skip() {
    echo "SKIP: $*"
    exit 77
}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

[ -x "$portal" ] || skip "$portal not installed (apt-get install xdg-desktop-portal)"
[ -x "$store" ] || skip "$store not installed (apt-get install xdg-desktop-portal)"
for tool in dbus-daemon dbus-send unshare chroot mount jq timeout awk; do
    command -v "$tool" >/dev/null || skip "$tool not installed"
done
for program in "$zu_position" "$simulator" "$backend"; do
    [ -x "$program" ] || skip "$program not built yet"
done
unshare -m true 2>/dev/null || skip "no private mount namespace here (unshare -m needs CAP_SYS_ADMIN)"

work=$(mktemp -d /tmp/zu-portal-e2e-XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Started in a process group of its own, so that cleanup ends what it starts.
start() {
    setsid "$@" &
    pids+=($!)
}

wait_for() { # wait_for SECONDS COMMAND...: true once COMMAND succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# --- The simulator on a private system bus -------------------------------

start "$simulator" --private --track "$track" --speed 50 --loop >"$work/sim.out" 2>"$work/sim.err"
wait_for "$startup_wait" grep -q '^DBUS_SYSTEM_BUS_ADDRESS=' "$work/sim.out" ||
    { cat "$work/sim.err"; fail "the simulator did not start"; exit 1; }
system_bus=$(sed -n 's/^DBUS_SYSTEM_BUS_ADDRESS=//p' "$work/sim.out" | head -n 1)
pass "simulator on $system_bus"

# --- The session bus, the permission store, the backend and the portal ---

mkdir -p "$work/services" "$work/portals" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cat >"$work/services/org.freedesktop.portal.Desktop.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.portal.Desktop
Exec=$portal
SERVICE
cat >"$work/services/org.freedesktop.impl.portal.PermissionStore.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.impl.portal.PermissionStore
Exec=$store
SERVICE
cat >"$work/portals/zutest.portal" <<PORTAL
[portal]
DBusName=org.freedesktop.impl.portal.ZuTest
Interfaces=org.freedesktop.impl.portal.Access;
UseIn=zutest
PORTAL
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# What the bus gives the services it starts: the simulator's system bus, the
# test's backend, and data of the test's own (the permission store's database).
export DBUS_SYSTEM_BUS_ADDRESS=$system_bus
export XDG_DESKTOP_PORTAL_DIR=$work/portals XDG_CURRENT_DESKTOP=zutest
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export GSETTINGS_BACKEND=memory GIO_USE_VFS=local
start dbus-daemon --config-file="$work/session.conf" --nofork --print-address=3 3>"$work/session.address"
wait_for "$startup_wait" test -s "$work/session.address" || { fail "no session bus"; exit 1; }
session_bus=$(head -n 1 "$work/session.address")
export DBUS_SESSION_BUS_ADDRESS=$session_bus

echo allow >"$work/answer"
: >"$work/asked"
start "$backend" "$work/answer" "$work/asked"

portal_pid() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.portal.Desktop |
        awk '{ print $2 }'
}
has_location() {
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.portal.Location string:version >/dev/null
}
wait_for "$startup_wait" has_location || { fail "the portal offers no Location"; exit 1; }
pass "xdg-desktop-portal (pid $(portal_pid)) offers Location on the private session bus"

# --- Sandboxed runs -----------------------------------------------------------

# sandboxed NAME APP_ID ARGS...: runs zu-position as Flatpak application
# APP_ID: in a private mount namespace, chrooted to a root that is the
# machine's (every top-level directory bound) plus a .flatpak-info, with no
# system bus. Output in $work/NAME.out and .err, exit status in $status.
sandboxed() {
    local name=$1 app=$2
    shift 2
    local root=$work/root-$name
    mkdir -p "$root" "$work/home-$app"
    printf '[Application]\nname=%s\n\n[Instance]\ninstance-id=%s\n' "$app" "$RANDOM" \
        >"$work/flatpak-info-$name"
    status=0
    timeout -k 5 "$run_wait" unshare -m bash -c '
        set -e
        root=$1 info=$2
        shift 2
        mount --make-rprivate /
        for entry in /*; do
            name=${entry#/}
            if [ -L "$entry" ]; then
                ln -sfn "$(readlink "$entry")" "$root/$name"
            elif [ -d "$entry" ]; then
                mkdir -p "$root/$name"
                mount --rbind "$entry" "$root/$name"
            fi
        done
        cp "$info" "$root/.flatpak-info"
        exec chroot "$root" "$@"' sandbox "$root" "$work/flatpak-info-$name" \
        env -u ZU_GEOCLUE_PORTAL DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket \
        XDG_DATA_HOME="$work/home-$app" "$zu_position" "$@" \
        >"$work/$name.out" 2>"$work/$name.err" || status=$?
}

# Whether every line of FILE is a position of the track.
on_track() {
    jq -r '"\(.latitude) \(.longitude)"' "$1" | awk -v track="$track" '
        BEGIN {
            while ((getline line < track) > 0)
                if (match(line, /lat="[^"]*" lon="[^"]*"/)) {
                    split(substr(line, RSTART, RLENGTH), f, "\"")
                    points[n++] = f[2] " " f[4]
                }
        }
        { seen++; found = 0
          for (i = 0; i < n; i++) { split(points[i], p, " ")
              if ((p[1] - $1) ^ 2 < 1e-12 && (p[2] - $2) ^ 2 < 1e-12) found = 1 }
          if (!found) { print "off the track: " $0 > "/dev/stderr"; bad++ } }
        END { exit (seen == 0 || bad > 0) }'
}
asked() { wc -l <"$work/asked"; }
show() { sed 's/^/    out: /' "$work/$1.out"; sed 's/^/    err: /' "$work/$1.err" | tail -n 20; }

sandboxed follow io.zuframework.PortalTest --follow --count 3 --json
if [ "$status" -eq 0 ] && [ "$(wc -l <"$work/follow.out")" -eq 3 ] && on_track "$work/follow.out"; then
    pass "continuous updates: three positions of the track through the portal"
else
    fail "continuous updates (status $status)"; show follow
fi
[ "$(asked)" -eq 1 ] && pass "the user was asked once" || fail "the user was asked $(asked) times"

sandboxed again io.zuframework.PortalTest --json --timeout 20000
if [ "$status" -eq 0 ] && on_track "$work/again.out" && [ "$(asked)" -eq 1 ]; then
    pass "single update: the permission store's remembered answer, no new question"
else
    fail "single update of a second run (status $status, asked $(asked))"; show again
fi

echo deny >"$work/answer"
sandboxed refused io.zuframework.PortalTest.Refused --json --timeout 20000
if [ "$status" -eq 1 ] && [ "$(jq -r .kind "$work/refused.out")" = refused-by-user ]; then
    pass "a refusal reads as one: $(jq -r .reason "$work/refused.out")"
else
    fail "refusal (status $status)"; show refused
fi

echo never >"$work/answer"
sandboxed silent io.zuframework.PortalTest.Silent --json --timeout 2000
if [ "$status" -eq 3 ] && [ "$(jq -r .type "$work/silent.out")" = timeout ]; then
    pass "no answer from the dialog: $(jq -r .reason "$work/silent.out")"
else
    fail "unanswered dialog (status $status)"; show silent
fi

# The portal killed and started again by the bus under continuous updates.
echo allow >"$work/answer"
wait_for "$startup_wait" has_location || fail "the portal is not there before the restart"
first_pid=$(portal_pid)
# Six lines: the kept position, then five from the portal (which --count counts).
( sandboxed restart io.zuframework.PortalTest --follow --count 5 --json; echo "$status" >"$work/restart.status" ) &
runner=$!
lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
wait_for "$run_wait" lines "$work/restart.out" 2 || true
kill -KILL "$first_pid" 2>/dev/null || true
wait "$runner" || true
second_pid=$(portal_pid || true)
if [ "$(cat "$work/restart.status" 2>/dev/null)" = 0 ] && [ "$(wc -l <"$work/restart.out")" -eq 6 ] &&
    on_track "$work/restart.out" && [ -n "$second_pid" ] && [ "$second_pid" != "$first_pid" ]; then
    pass "portal killed (pid $first_pid) and started again (pid $second_pid): the positions go on"
else
    fail "portal restart under continuous updates"; show restart
fi

[ "$failures" -eq 0 ] || exit 1
echo "all portal end-to-end checks passed"
