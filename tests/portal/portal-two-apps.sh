#!/usr/bin/env bash
# Two sandboxed applications on the real portal: a zu-position --follow and,
# while it runs, a zu-position --once of another application. Shows what
# happens to the --follow when the --once ends, and whose doing it is, from
# bus monitors of the system bus (the portal's calls to GeoClue2) and of the
# session bus (the applications' calls to the portal):
#  - the --follow goes on: passed;
#  - it gets no position any more, the portal served both applications from
#    one GeoClue2 client, stopped that client when the --once's session was
#    closed, and the --follow sent no Close: the portal's doing (Debian's
#    xdg-desktop-portal 1.16), said as such and passed;
#  - anything else: failed, with what the monitors saw.
# Then an application that starts its updates again when its positions stop
# (the lifecycle program's restart-after-silence) gets them again.
#
#   portal-two-apps.sh BUILD_DIR TRACK
#
# Exit 0 pass, 1 fail, 77 skipped (portal, tools or namespaces missing).
set -euo pipefail

build=$(cd "${1:?usage: portal-two-apps.sh BUILD_DIR TRACK}" && pwd)
track=${2:?usage: portal-two-apps.sh BUILD_DIR TRACK}
zu_position=$build/bin/zu-position
program=$build/tests/lifecycle_test
# How long the --follow is watched after the --once has ended: many fixes of
# the simulator's track at speed.
watch_seconds=3
# shellcheck source-path=SCRIPTDIR source=portal-env.sh
. "$(dirname "$0")/portal-env.sh"

pe_require "$zu_position" "$program" "$build/bin/zu-geoclue-sim"
command -v dbus-monitor >/dev/null || skip "dbus-monitor not installed"
pe_begin
pe_start_simulator --track "$track" --speed 50 --loop
start dbus-monitor --address "$system_bus" >"$work/system-monitor.log" 2>&1
pe_start_portal
start dbus-monitor --session >"$work/session-monitor.log" 2>&1

lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
# A signal MEMBER on both buses, and whether both monitors have logged it.
signal_both() {
    dbus-send --session --type=signal /org/zuframework/Test "org.zuframework.Test.$1"
    dbus-send --address="$system_bus" --type=signal /org/zuframework/Test "org.zuframework.Test.$1"
}
both_logged() {
    grep -q "member=$1" "$work/session-monitor.log" && grep -q "member=$1" "$work/system-monitor.log"
}
# The monitors see everything once they log a signal sent after they started.
monitors_ready() { signal_both Ready && both_logged Ready; }
wait_for "$startup_wait" monitors_ready || { fail "the bus monitors did not start"; exit 1; }
# What came before Mark is what the checks read.
mark() {
    signal_both Mark
    wait_for "$startup_wait" both_logged Mark || fail "the bus monitors did not log the mark"
}
before_mark() { sed '/member=Mark/q' "$1"; }

( sandboxed follow io.zuframework.Follow "$zu_position" --follow --json ) &
runner=$!
wait_for "$run_wait" lines "$work/follow.out" 2 || { fail "the --follow got no position"; show follow; exit 1; }
pass "the --follow alone gets positions"

sandboxed once io.zuframework.Once "$zu_position" --once --json --timeout 20000
[ "$status" -eq 0 ] || { fail "the --once (status $status)"; show once; }
sleep 0.5 # the --once's session is closed when it ends
at_end=$(wc -l <"$work/follow.out")
sleep "$watch_seconds"
after=$(($(wc -l <"$work/follow.out") - at_end))
mark

# The --follow's connection is the one that made the first session (awk reads
# on to the end: a reader that left early would fail the pipe).
follow_name=$(before_mark "$work/session-monitor.log" |
    awk '!found && /^method call/ && /member=CreateSession/ {
             for (i = 1; i <= NF; i++) if ($i ~ /^sender=/) { sub("sender=", "", $i); print $i; found = 1 } }')
follow_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$follow_name" | awk '{ print $2 }') ||
    fail "the --follow's connection ($follow_name) is not on the session bus"
[ -z "$follow_pid" ] || kill -TERM "$follow_pid" 2>/dev/null || true
wait "$runner" || true

# What the portal asked of GeoClue2, and what the --follow asked of the portal.
portal_calls=$(before_mark "$work/system-monitor.log" |
    awk '/^method call/ && /interface=org.freedesktop.GeoClue2/ { for (i = 1; i <= NF; i++) if ($i ~ /^(path|member)=/) printf "%s ", $i; print "" }')
clients=$({ grep -o 'path=/org/freedesktop/GeoClue2/Client/[0-9]*;' <<<"$portal_calls" || true; } |
    sort -u | wc -l)
last_call=$({ grep -E 'member=(Start|Stop)' <<<"$portal_calls" || true; } | tail -n 1)
follow_closed=$(before_mark "$work/session-monitor.log" |
    grep -c -E "^method call .*sender=$follow_name .*member=Close" || true)
echo "  the portal's GeoClue2 calls: $(grep -c -E 'member=GetClient' <<<"$portal_calls") GetClient, \
$clients client(s), $(grep -c 'member=Start' <<<"$portal_calls") Start, \
$(grep -c 'member=Stop' <<<"$portal_calls") Stop; the last: ${last_call:-none}"

if [ "$after" -ge 2 ]; then
    pass "the --follow goes on after the --once ended: $after positions in $watch_seconds s"
elif [ "$clients" -eq 1 ] && grep -q 'member=Stop' <<<"$last_call" && [ "$follow_closed" -eq 0 ]; then
    pass "known fault of the portal: after the --once ended the --follow got $after positions \
in $watch_seconds s; the portal served both applications from one GeoClue2 client, stopped it \
when the --once's session was closed, and the --follow closed nothing"
else
    fail "the --follow got $after positions in $watch_seconds s after the --once ended \
($clients GeoClue2 clients of the portal, the --follow sent $follow_closed Close)"
    show follow
    sed 's/^/    portal: /' <<<"$portal_calls"
    before_mark "$work/session-monitor.log" | grep -E '^method call .*interface=org.freedesktop.portal' |
        sed 's/^/    session: /'
fi

# What an application can do meanwhile: start its updates again when its
# positions stop; the new session starts the portal's client again.
( sandboxed restarting io.zuframework.Restarting "$program" --portal-case restart-after-silence ) &
runner=$!
if wait_for "$run_wait" grep -q '^following' "$work/restarting.out"; then
    sandboxed once-again io.zuframework.Once "$zu_position" --once --json --timeout 20000
    [ "$status" -eq 0 ] || { fail "the second --once (status $status)"; show once-again; }
fi
status=0
wait "$runner" || status=$?
sed 's/^/  /' "$work/restarting.out"
if grep -q '^ok: restart-after-silence' "$work/restarting.out"; then
    pass "the application that starts its updates again gets its positions again"
else
    fail "restart after the other application's end"
    show restarting
fi
[ -z "$(portal_failures)" ] || fail "the portal complained: $(portal_failures)"

[ "$failures" -eq 0 ] || exit 1
echo "the two applications' case passed"
