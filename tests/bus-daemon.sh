#!/bin/sh
# Starts or stops the private system bus of a test run.
#   bus-daemon.sh start DIR CONFIG   serve on DIR/system_bus_socket
#   bus-daemon.sh stop DIR
set -eu
dir=$2
case "$1" in
start)
    sh "$0" stop "$dir" || true
    mkdir -p "$dir"
    dbus-daemon --config-file="$3" --address="unix:path=$dir/system_bus_socket" \
        --fork --print-pid >"$dir/pid"
    i=0
    while [ ! -S "$dir/system_bus_socket" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    [ -S "$dir/system_bus_socket" ] || { echo "dbus-daemon did not come up" >&2; exit 1; }
    echo "private system bus: unix:path=$dir/system_bus_socket"
    ;;
stop)
    if [ -f "$dir/pid" ]; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start DIR CONFIG | stop DIR" >&2
    exit 2
    ;;
esac
