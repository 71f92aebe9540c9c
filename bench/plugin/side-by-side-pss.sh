#!/usr/bin/env bash
# The memory that one program really costs when many run at once: COUNT
# copies side by side, each until its first line, then the mean proportional
# set size (Pss of /proc/PID/smaps_rollup: shared pages divided among their
# users). Run under a simulator that holds a current fix:
#
#   zu-geoclue-sim --private --position ... --exec side-by-side-pss.sh COUNT PROGRAM ARGS...
#
# Prints "pss_kib=... rss_kib=... count=N".
set -eu
count=$1
shift
work=$(mktemp -d /tmp/zu-pss.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for ((i = 0; i < count; i++)); do
    "$@" >"$work/out.$i" 2>/dev/null &
    pids+=("$!")
done
# Every copy has printed its first line, or 30 s have passed.
for ((tries = 0; tries < 300; tries++)); do
    ready=0
    for ((i = 0; i < count; i++)); do [ -s "$work/out.$i" ] && ready=$((ready + 1)); done
    [ "$ready" -eq "$count" ] && break
    sleep 0.1
done
[ "$ready" -eq "$count" ] || { echo "side-by-side-pss: only $ready of $count started" >&2; exit 1; }
for pid in "${pids[@]}"; do cat "/proc/$pid/smaps_rollup"; done |
    awk -v n="$count" '$1 == "Pss:" { p += $2 } $1 == "Rss:" { r += $2 }
        END { printf "pss_kib=%.0f rss_kib=%.0f count=%d\n", p / n, r / n, n }'
