#!/bin/sh
# Serves one connection of the NMEA socket (socat runs it with the connection
# as standard output) as a receiver on the move: a GGA sentence a second at
# the current time of day (UTC), 22 m further each time. Every sentence is
# newer than any the daemon has seen, whenever it connects again, so it never
# holds one back as older than its last fix. It ends when the reader goes away.
set -eu
i=0
while :; do
    awk -v t="$(date -u +%H%M%S)" -v i="$i" '
        function xor(a, b,    r, bit) {
            r = 0; bit = 1
            while (a > 0 || b > 0) {
                if (a % 2 != b % 2) r += bit
                a = int(a / 2); b = int(b / 2); bit *= 2
            }
            return r
        }
        BEGIN {
            for (c = 32; c < 127; c++) code[sprintf("%c", c)] = c
            body = sprintf("GPGGA,%s.00,%09.4f,S,%010.4f,W,1,07,3.0,25.3,M,14.2,M,,",
                           t, 3436.4520 + (i % 2000) * 0.012, 5822.8310 + (i % 2000) * 0.012)
            sum = 0
            for (k = 1; k <= length(body); k++) sum = xor(sum, code[substr(body, k, 1)])
            printf "$%s*%02X\r\n", body, sum
        }'
    i=$((i + 1))
    sleep 1
done
