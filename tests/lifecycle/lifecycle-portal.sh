#!/usr/bin/env bash
# The randomized life-cycle sequences on the location portal's road: the
# lifecycle program as a sandboxed application (tests/portal/portal-env.sh),
# its one to three sources talking to Debian's real xdg-desktop-portal with
# the test's Access backend on a private session bus, and the simulator that
# the program starts on the portal's private system bus. Kills and restarts
# of a sequence go to the portal.
#
#   lifecycle-portal.sh BUILD_DIR [LIFECYCLE OPTIONS...]   (--seed N, --sequences N, ...)
#
# Exit 0 pass, 1 fail, 77 skipped (portal, tools or namespaces missing).
set -euo pipefail

build=$(cd "${1:?usage: lifecycle-portal.sh BUILD_DIR [LIFECYCLE OPTIONS...]}" && pwd)
shift
program=$build/tests/lifecycle_test
here=$(cd "$(dirname "$0")" && pwd)
# As long as the run's sequences may take (a sequence's own watchdog is shorter).
run_wait=${ZU_LIFECYCLE_PORTAL_WAIT:-3000}
# shellcheck source-path=SCRIPTDIR source=../portal/portal-env.sh
. "$here/../portal/portal-env.sh"

pe_require "$program" "$build/bin/zu-geoclue-sim"
pe_begin
pe_start_system_bus
pe_start_portal
sandboxed sequences io.zuframework.LifecycleTest "$program" --portal-road "$system_bus" "$@"
cat "$work/sequences.out"
cat "$work/sequences.err" >&2
if [ -n "$(portal_failures)" ]; then
    echo "FAIL: the portal complained:"
    portal_failures | sed 's/^/    /'
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
