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

build=$(cd "${1:?usage: portal-e2e.sh BUILD_DIR TRACK}" && pwd)
track=${2:?usage: portal-e2e.sh BUILD_DIR TRACK}
zu_position=$build/bin/zu-position
# shellcheck source-path=SCRIPTDIR source=portal-env.sh
. "$(dirname "$0")/portal-env.sh"

pe_require "$zu_position" "$build/bin/zu-geoclue-sim"
command -v jq >/dev/null || skip "jq not installed"
pe_begin
pe_start_simulator --track "$track" --speed 50 --loop
pe_start_portal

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

sandboxed follow io.zuframework.PortalTest "$zu_position" --follow --count 3 --json
if [ "$status" -eq 0 ] && [ "$(wc -l <"$work/follow.out")" -eq 3 ] && on_track "$work/follow.out"; then
    pass "continuous updates: three positions of the track through the portal"
else
    fail "continuous updates (status $status)"; show follow
fi
[ "$(asked)" -eq 1 ] && pass "the user was asked once" || fail "the user was asked $(asked) times"

sandboxed again io.zuframework.PortalTest "$zu_position" --json --timeout 20000
if [ "$status" -eq 0 ] && on_track "$work/again.out" && [ "$(asked)" -eq 1 ]; then
    pass "single update: the permission store's remembered answer, no new question"
else
    fail "single update of a second run (status $status, asked $(asked))"; show again
fi

echo deny >"$work/answer"
sandboxed refused io.zuframework.PortalTest.Refused "$zu_position" --json --timeout 20000
if [ "$status" -eq 1 ] && [ "$(jq -r .kind "$work/refused.out")" = refused-by-user ]; then
    pass "a refusal reads as one: $(jq -r .reason "$work/refused.out")"
else
    fail "refusal (status $status)"; show refused
fi

echo never >"$work/answer"
sandboxed silent io.zuframework.PortalTest.Silent "$zu_position" --json --timeout 2000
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
( sandboxed restart io.zuframework.PortalTest "$zu_position" --follow --count 5 --json; echo "$status" >"$work/restart.status" ) &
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

[ -z "$(portal_failures)" ] || fail "the portal complained: $(portal_failures)"
[ "$failures" -eq 0 ] || exit 1
echo "all portal end-to-end checks passed"
