#!/bin/sh
# Serves one connection of the NMEA socket (socat runs it with the connection
# as standard output): each sentence of $ZU_NMEA_TRACK once, one a second, and
# then the last one again every second, as a receiver that stands still does.
# It ends when the reader goes away (the write fails).
set -eu
last=
while IFS= read -r line; do
    printf '%s\r\n' "$line"
    last=$line
    sleep "${ZU_NMEA_INTERVAL:-1}"
done <"$ZU_NMEA_TRACK"
[ -n "$last" ] || exit 0
while :; do
    printf '%s\r\n' "$last"
    sleep "${ZU_NMEA_INTERVAL:-1}"
done
