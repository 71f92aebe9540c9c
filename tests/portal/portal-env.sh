# What the end-to-end scripts of the portal's road share, sourced by them:
# Debian's real xdg-desktop-portal (with its permission store) on a private
# session bus, the test's own Access backend that answers for the user, a
# private system bus for GeoClue2 behind the portal, and programs run as
# Flatpak applications (a private mount namespace whose root has a
# .flatpak-info, no system bus).
#
# The sourcing script sets `build` first, an absolute path (the sandbox's
# chroot keeps no working directory). Functions skip (exit 77) where the
# portal, the tools or a private mount namespace are missing.
# shellcheck shell=bash

pe_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
portal=${ZU_PORTAL_DAEMON:-/usr/libexec/xdg-desktop-portal}
store=${ZU_PERMISSION_STORE:-/usr/libexec/xdg-permission-store}
backend=${build:?set build before sourcing portal-env.sh}/tests/zu-test-access-backend
# Deadlines in seconds, generous for the Arm build under emulation.
startup_wait=${startup_wait:-20}
run_wait=${run_wait:-60}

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

# pe_require PROGRAM...: skips unless the portal, the tools, the given built
# programs and a private mount namespace are there.
pe_require() {
    [ -x "$portal" ] || skip "$portal not installed (apt-get install xdg-desktop-portal)"
    [ -x "$store" ] || skip "$store not installed (apt-get install xdg-desktop-portal)"
    local tool program
    for tool in dbus-daemon dbus-send unshare chroot mount timeout awk setsid; do
        command -v "$tool" >/dev/null || skip "$tool not installed"
    done
    for program in "$backend" "$@"; do
        [ -x "$program" ] || skip "$program not built yet"
    done
    unshare -m true 2>/dev/null || skip "no private mount namespace here (unshare -m needs CAP_SYS_ADMIN)"
}

# pe_begin: the work directory ($work) and the cleanup of what start() starts.
pe_begin() {
    work=$(mktemp -d /tmp/zu-portal-XXXXXX)
    pids=()
    trap pe_cleanup EXIT
}
pe_cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [ -n "${ZU_PORTAL_KEEP:-}" ]; then
        echo "the run's files are kept in $work"
    else
        rm -rf "$work"
    fi
}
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

# pe_start_simulator ARGS...: the simulator on a private system bus of its
# own (zu-geoclue-sim --private ARGS); sets $system_bus.
pe_start_simulator() {
    start "$build/bin/zu-geoclue-sim" --private "$@" >"$work/sim.out" 2>"$work/sim.err"
    wait_for "$startup_wait" grep -q '^DBUS_SYSTEM_BUS_ADDRESS=' "$work/sim.out" ||
        { cat "$work/sim.err"; fail "the simulator did not start"; exit 1; }
    system_bus=$(sed -n 's/^DBUS_SYSTEM_BUS_ADDRESS=//p' "$work/sim.out" | head -n 1)
    pass "simulator on $system_bus"
}

# pe_start_system_bus: a bare private system bus, for a test that starts its
# GeoClue2 itself; sets $system_bus.
pe_start_system_bus() {
    mkdir -p "$work/system"
    start dbus-daemon --config-file="$pe_dir/../bus.conf" --nofork \
        --address="unix:path=$work/system/system_bus_socket" --print-address=3 \
        3>"$work/system.address"
    wait_for "$startup_wait" test -s "$work/system.address" || { fail "no system bus"; exit 1; }
    system_bus=$(head -n 1 "$work/system.address")
}

# pe_start_portal: the session bus (its output, the portal's log among it, in
# $work/session.log), the backend answering as $work/answer says, and the
# portal, started by the bus on the first call; sets $session_bus.
pe_start_portal() {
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
    # What the bus gives the services it starts: the system bus, the test's
    # backend, and data of the test's own (the permission store's database).
    export DBUS_SYSTEM_BUS_ADDRESS=$system_bus
    export XDG_DESKTOP_PORTAL_DIR=$work/portals XDG_CURRENT_DESKTOP=zutest
    export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
    export GSETTINGS_BACKEND=memory GIO_USE_VFS=local
    start dbus-daemon --config-file="$work/session.conf" --nofork --print-address=3 \
        3>"$work/session.address" >>"$work/session.log" 2>&1
    wait_for "$startup_wait" test -s "$work/session.address" || { fail "no session bus"; exit 1; }
    session_bus=$(head -n 1 "$work/session.address")
    export DBUS_SESSION_BUS_ADDRESS=$session_bus

    [ -f "$work/answer" ] || echo allow >"$work/answer"
    : >"$work/asked"
    start "$backend" "$work/answer" "$work/asked"
    wait_for "$startup_wait" has_location || { fail "the portal offers no Location"; exit 1; }
    pass "xdg-desktop-portal (pid $(portal_pid)) offers Location on the private session bus"
}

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
asked() { wc -l <"$work/asked"; }

# The portal's own complaints about our sessions, from the session bus's log.
portal_failures() {
    grep -a -E 'Failed to export session|Failed to export request|segfault|Segmentation' \
        "$work/session.log" || true
}

# sandboxed NAME APP_ID PROGRAM ARGS...: runs PROGRAM as Flatpak application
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
    # shellcheck disable=SC2034 # the caller reads $status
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
        XDG_DATA_HOME="$work/home-$app" "$@" \
        >"$work/$name.out" 2>"$work/$name.err" || status=$?
}

show() { sed 's/^/    out: /' "$work/$1.out"; sed 's/^/    err: /' "$work/$1.err" | tail -n 20; }
