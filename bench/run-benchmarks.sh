#!/usr/bin/env bash
# Runs every benchmark in one go and writes the table to bench/RESULTS.md.
#
#   bench/run-benchmarks.sh BUILD_DIR
#
# Each pair (plug-in and floor, zu-position and its peer) runs side by side,
# alternating which goes first, for ZU_BENCH_ROUNDS rounds (default 5); the
# table gives the median and the min-max spread of the rounds, and every ratio
# is taken per round against the floor of that round (the callgrind runs:
# ZU_BENCH_CALLGRIND_ROUNDS, default 3; the offered rates: ZU_BENCH_RATES,
# ZU_BENCH_RATE_SECONDS per step, ZU_BENCH_RATE_ROUNDS). Every program runs on
# a private bus of its own (the simulator's --private --exec, or the peer
# script's own bus); nothing touches the machine's system bus. The whole run
# takes about 7 minutes on a 15-core machine.
set -eu

build=${1:?usage: bench/run-benchmarks.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
rounds=${ZU_BENCH_ROUNDS:-5}
positions=${ZU_BENCH_POSITIONS:-3000}   # timed positions per throughput run
samples=${ZU_BENCH_SAMPLES:-15}         # fresh processes per first-fix run
memory_marks=${ZU_BENCH_MEMORY_MARKS:-"10000 100000"}
sources_extra=${ZU_BENCH_SOURCES_EXTRA:-50} # further sources in one process
# Positions of the two callgrind runs whose difference is the per-position cost.
# The runs are paced (one fix in flight: the next is published when the
# consumer has printed the last), as positions come in use; a flood with a
# standing backlog lets one wake-up of the loop serve many positions and
# hides the loop's own cost.
read -r cg_short cg_long <<<"${ZU_BENCH_CALLGRIND_POSITIONS:-200 1200}"
cg_rounds=${ZU_BENCH_CALLGRIND_ROUNDS:-3}
core=${ZU_BENCH_CORE:-$(($(nproc) - 1))} # the one core of the pinned runs
pss_copies=${ZU_BENCH_PSS_COPIES:-50}
results=$here/RESULTS.md
sim=$build/bin/zu-geoclue-sim

run_start=$SECONDS
work=$(mktemp -d /tmp/zu-bench.XXXXXX)
cleanup() {
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The plug-in keeps its last position in the data home; each run starts empty.
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME"
export ZU_GEOCLUE_APP_DESKTOP_ID=zu-bench

for program in zu-bench-throughput zu-bench-firstfix zu-bench-calls zu-bench-memory \
    zu-bench-sources zu-bench-load zu-bench-peer zu-bench-consumer zu-bench-bare zu-bench-flood zu-bench-startup \
    zu-bench-processes zu-bench-rate zu-position zu-geoclue-sim; do
    [ -x "$build/bin/$program" ] || { echo "run-benchmarks: $build/bin/$program not built" >&2; exit 1; }
done

# under_sim SIM-OPTIONS... --exec PROGRAM ARGS...: its standard output without
# the simulator's address line; the simulator's messages go to sim.log.
under_sim() {
    rm -f "$XDG_DATA_HOME/zuposition-geoclue2"
    timeout -k 5 600 "$sim" --private "$@" 2>>"$work/sim.log" | grep -v '^DBUS_SYSTEM_BUS_ADDRESS='
}

# field KEY LINE: the value of KEY=VALUE in LINE.
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

# stats VALUES...: "median min max" (the median of an even count is the mean
# of the two middle values).
stats() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s %s %s\n", m, v[1], v[NR] }'
}

# show FORMAT "median min max": "median (min–max)".
show() {
    local median min max
    read -r median min max <<<"$2"
    printf "$1 ($1–$1)" "$median" "$min" "$max"
}

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); }
notes=()

# verdict VALUE OP LIMIT: "met" or "missed".
verdict() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
    ok = (op == ">=") ? v >= l : v <= l; print ok ? "met" : "**missed**" }'; }

# --- 0. Instructions per position (the headline) -------------------------------

# The consumers of the same fixes: zu-position as users run it, the plug-in
# alone in a bare framework application, and the two floors: the bare sd-bus
# client that prints nothing (what sd-bus costs for the signal and the seven
# reads) and the same client printing a text line per position with printf.
consumer() {
    case "$1" in
    zu-position) echo "$build/bin/zu-position --follow --json --count" ;;
    plugin) echo "$build/bin/zu-bench-consumer" ;;
    bare) echo "$build/bin/zu-bench-bare" ;;
    bare-line) echo "$build/bin/zu-bench-bare --line" ;;
    esac
}

# callgrind_run CONSUMER POSITIONS: "instructions lines" of one run under callgrind.
callgrind_run() {
    local out=$work/callgrind.$1.$2 line
    # shellcheck disable=SC2046 # the consumer's command line is split on purpose
    line=$(under_sim --exec "$build/bin/zu-bench-flood" 1 1 2 -- \
        valgrind --tool=callgrind --callgrind-out-file="$out" $(consumer "$1") "$2" 2>>"$work/valgrind.log")
    echo "$(sed -n 's/^summary: //p' "$out") $(field lines "$line")"
}

# per_position CONSUMER: "instructions lines instructions lines per-position" of
# one round: the short and the long paced run and the difference per position.
per_position() {
    local i1 l1 i2 l2
    read -r i1 l1 <<<"$(callgrind_run "$1" "$cg_short")"
    read -r i2 l2 <<<"$(callgrind_run "$1" "$cg_long")"
    echo "$i1 $l1 $i2 $l2 $(awk -v a="$i1" -v b="$i2" -v m="$l1" -v n="$l2" 'BEGIN { printf "%.0f", (b - a) / (n - m) }')"
}

kilo() { awk -v v="$1" 'BEGIN { printf "%.1fk", v / 1000 }'; }
thousands() { awk -v v="$1" 'BEGIN { printf (v < 10000 ? "%.1fk" : "%.0fk"), v / 1000 }'; }
ratio_of() { awk -v p="$1" -v b="$2" 'BEGIN { printf "%.3f", p / b }'; }
median_of() { stats "$@" | cut -d' ' -f1; }
# show_with UNIT "median min max": "median (min–max)" through the function
# UNIT (kilo, thousands).
show_with() {
    local median min max
    read -r median min max <<<"$2"
    echo "$("$1" "$median") ($("$1" "$min")–$("$1" "$max"))"
}

# Every ratio is taken per round against the floor measured in that round,
# and given as the median (min–max) of the rounds.
echo "== instructions: callgrind, $cg_rounds rounds of paced runs of $cg_short and $cg_long positions" >&2
declare -A ipp of_silent of_printing this
for ((r = 1; r <= cg_rounds; r++)); do
    order=(zu-position plugin bare bare-line)
    ((r % 2)) || order=(bare-line bare plugin zu-position)
    for who in "${order[@]}"; do
        read -r i1 l1 i2 l2 "this[$who]" <<<"$(per_position "$who")"
        echo "   round $r $who: $i1 instructions for $l1 lines, $i2 for $l2: ${this[$who]} per position" >&2
        ipp[$who]+="${this[$who]} "
    done
    for who in zu-position plugin; do
        of_silent[$who]+="$(ratio_of "${this[$who]}" "${this[bare]}") "
        of_printing[$who]+="$(ratio_of "${this[$who]}" "${this[bare-line]}") "
    done
done
for who in zu-position plugin; do
    goal=1.03 label="zu-position --follow --json"
    [ "$who" = plugin ] && goal=1.00 label="plug-in alone (PluginSession)"
    # shellcheck disable=SC2086 # the values are separate words
    ratio=$(stats ${of_silent[$who]})
    # shellcheck disable=SC2086
    row "**Instructions per position, $label** (callgrind, paced)" "$(show_with kilo "$(stats ${ipp[$who]})")" \
        "silent floor: $(show_with kilo "$(stats ${ipp[bare]})"); printing floor: $(show_with kilo "$(stats ${ipp[bare-line]})")" \
        "$(show %.3f "$ratio") of silent; $(show %.3f "$(stats ${of_printing[$who]})") of printing" \
        "≤ $goal of silent" "$(verdict "${ratio%% *}" '<=' "$goal")"
done

# The fixes above move only the latitude. A device on the move changes all
# six numbers, so nothing a consumer keeps from the last line (a number's
# text) can be reused: zu-position and the silent floor once more, with
# every number moving.
echo "== instructions, all six numbers moving: $cg_rounds rounds" >&2
declare -A moving_ipp
moving_of_silent=""
for ((r = 1; r <= cg_rounds; r++)); do
    for who in zu-position bare; do
        read -r _ _ _ _ "this[$who]" <<<"$(ZU_BENCH_VARYING_FIXES=1 per_position "$who")"
        echo "   round $r $who, moving: ${this[$who]} per position" >&2
        moving_ipp[$who]+="${this[$who]} "
    done
    moving_of_silent+="$(ratio_of "${this[zu-position]}" "${this[bare]}") "
done
# shellcheck disable=SC2086
row "Instructions per position, zu-position --follow --json, all six numbers moving (callgrind, paced)" \
    "$(show_with kilo "$(stats ${moving_ipp[zu-position]})")" \
    "silent floor: $(show_with kilo "$(stats ${moving_ipp[bare]})")" \
    "$(show %.3f "$(stats $moving_of_silent)") of silent" "–" "–"

echo "== CPU per position pinned to core $core: $rounds rounds of $positions paced positions" >&2
declare -A pinned pinned_of
for ((r = 1; r <= rounds; r++)); do
    order=(zu-position plugin bare bare-line)
    ((r % 2)) || order=(bare-line bare plugin zu-position)
    for who in "${order[@]}"; do
        # shellcheck disable=SC2046
        line=$(taskset -c "$core" "$sim" --private --exec "$build/bin/zu-bench-flood" 1 200 \
            $((200 + positions)) -- $(consumer "$who") $((positions + 300)) \
            2>>"$work/sim.log" | grep -v '^DBUS_SYSTEM_BUS_ADDRESS=')
        echo "   round $r $who: $line" >&2
        this[$who]=$(field cpu_us_per_position "$line")
        pinned[$who]+="${this[$who]} "
    done
    for who in zu-position plugin; do
        pinned_of[$who]+="$(ratio_of "${this[$who]}" "${this[bare-line]}") "
    done
done
for who in zu-position plugin; do
    # shellcheck disable=SC2086
    ratio=$(stats ${pinned_of[$who]})
    # shellcheck disable=SC2086
    row "CPU µs per position pinned to one core (paced), ${who/plugin/plug-in alone}" \
        "$(show %.1f "$(stats ${pinned[$who]})")" \
        "printing floor: $(show %.1f "$(stats ${pinned[bare-line]})"); silent floor: $(show %.1f "$(stats ${pinned[bare]})")" \
        "$(show %.3f "$ratio") of printing" "≤ 0.9 of printing" "$(verdict "${ratio%% *}" '<=' 0.9)"
done

echo "== start-up: exec to the first line of --once, fix held, pinned to core $core" >&2
# The two programs alternate which goes first, so that a change of the
# machine's load falls on both alike; each round's figure is the median of
# $samples fresh processes.
s_zu=() s_bare=() s_ratio=()
for ((r = 1; r <= rounds; r++)); do
    order=(zu-position bare)
    ((r % 2)) || order=(bare zu-position)
    for who in "${order[@]}"; do
        cmd=("$build/bin/zu-position" --once)
        [ "$who" = bare ] && cmd=("$build/bin/zu-bench-bare" 1)
        line=$(taskset -c "$core" "$sim" --private --position 47.3769,8.5417,408,5 \
            --period 86400000 --exec "$build/bin/zu-bench-startup" "$samples" -- "${cmd[@]}" \
            2>>"$work/sim.log" | grep -v '^DBUS_SYSTEM_BUS_ADDRESS=')
        echo "   round $r $who: $line" >&2
        if [ "$who" = bare ]; then b=$(field median "$line"); s_bare+=("$b"); else z=$(field median "$line"); s_zu+=("$z"); fi
    done
    s_ratio+=("$(awk -v z="$z" -v b="$b" 'BEGIN { printf "%.3f", z / b }')")
done
ratio=$(stats "${s_ratio[@]}")
row "Start-up: exec to first line of \`--once\`, fix held, pinned, µs (median of $samples)" \
    "$(show %.0f "$(stats "${s_zu[@]}")")" "C++ floor (\`zu-bench-bare 1\`): $(show %.0f "$(stats "${s_bare[@]}")")" \
    "$(show %.3f "$ratio")" "≤ 1.2" "$(verdict "${ratio%% *}" '<=' 1.2)"
# by_object PROFILE: the profile's own instructions (self cost) per object,
# "COUNT NAME" lines; the names of a compressed profile are defined at their
# first use as "(id) name". The line after a calls= line is the call's
# inclusive cost and is not the caller's own.
by_object() {
    awk 'function name(s,   id, rest) {
            if (match(s, /^\([0-9]+\)/)) {
                id = substr(s, 2, RLENGTH - 2)
                rest = substr(s, RLENGTH + 1)
                sub(/^ /, "", rest)
                if (rest != "") names[id] = rest
                return names[id]
            }
            return s
        }
        /^ob=/ { current = name(substr($0, 4)); next }
        /^cob=/ { name(substr($0, 5)); next }
        /^calls=/ { skip = 1; next }
        /^[0-9+*-]/ { if (skip) { skip = 0; next } cost[current] += $2; next }
        END { for (o in cost) printf "%d %s\n", cost[o], o }' "$1"
}
# breakdown PROFILE: its instructions by cause: the dynamic linker, the
# libraries by name, our framework libraries, the plug-in, the program.
breakdown() {
    by_object "$1" | awk -v program="$build/bin/" '
        { n = $1; o = $2; c = "other" }
        o ~ /\/ld-linux[^\/]*$/ { c = "ld-linux" }
        o ~ /\/libstdc\+\+\.so[^\/]*$/ { c = "libstdc++" }
        o ~ /\/libc\.so[^\/]*$/ { c = "libc" }
        o ~ /\/libsystemd\.so[^\/]*$/ { c = "libsystemd" }
        o ~ /\/libcbor\.so[^\/]*$/ { c = "libcbor" }
        o ~ /\/libzu[a-z]*\.so[^\/]*$/ { c = "our libraries" }
        o ~ /\/libzuposition_geoclue2\.so$/ { c = "the plug-in" }
        index(o, program) == 1 { c = "the program" }
        { sum[c] += n }
        END {
            split("ld-linux,libstdc++,libc,libsystemd,our libraries,the plug-in,libcbor,the program,other", order, ",")
            for (i = 1; i in order; i++) {
                if (!(order[i] in sum)) continue
                printf (sum[order[i]] < 10000 ? "%s%s %.1fk" : "%s%s %.0fk"), sep, order[i], sum[order[i]] / 1000
                sep = ", "
            }
        }'
}
# Each start-up under callgrind, with a profile dumped before every call of
# write(): the first part (its file .1) is exec to the first write, which is the
# line on standard output (nothing writes before it), the parts together the
# whole run. As built (lazy binding) and with every symbol bound at load
# (LD_BIND_NOW: what -z now does to our objects, and to the system's
# libraries as well, which the packages' -z now leaves lazy).
echo "== start-up instructions: callgrind, $cg_rounds rounds" >&2
first() { sed -n 's/^summary: //p' "$work/start.$1.$2.1"; }
whole() { cat "$work/start.$1.$2" "$work/start.$1.$2".* | sed -n 's/^summary: //p' | awk '{ s += $1 } END { print s }'; }
declare -A start_first start_whole
su_ratio=() su_now=() su_now_of_lazy=()
for ((r = 1; r <= cg_rounds; r++)); do
    for who in zu-position bare; do
        cmd=("$build/bin/zu-position" --once)
        [ "$who" = bare ] && cmd=("$build/bin/zu-bench-bare" 1)
        for binding in lazy now; do
            env_cmd=(env)
            [ "$binding" = now ] && env_cmd=(env LD_BIND_NOW=1)
            rm -f "$work/start.$who.$binding" "$work/start.$who.$binding".*
            under_sim --position 47.3769,8.5417,408,5 --period 86400000 --exec "${env_cmd[@]}" \
                valgrind --tool=callgrind --dump-before=write \
                --callgrind-out-file="$work/start.$who.$binding" "${cmd[@]}" \
                >/dev/null 2>>"$work/valgrind.log"
            start_first[$who.$binding]+="$(first "$who" "$binding") "
            start_whole[$who.$binding]+="$(whole "$who" "$binding") "
        done
        echo "   round $r $who: to the first write $(first "$who" lazy) lazy, $(first "$who" now) bound at load; whole $(whole "$who" lazy)" >&2
    done
    su_ratio+=("$(ratio_of "$(first zu-position lazy)" "$(first bare lazy)")")
    su_now+=("$(ratio_of "$(first zu-position now)" "$(first bare now)")")
    su_now_of_lazy+=("$(ratio_of "$(first zu-position now)" "$(first zu-position lazy)")")
done
ratio=$(stats "${su_ratio[@]}")
# shellcheck disable=SC2086
row "Start-up instructions to the first \`write\` (callgrind); whole \`--once\` run" \
    "$(show_with thousands "$(stats ${start_first[zu-position.lazy]})"); whole $(thousands "$(median_of ${start_whole[zu-position.lazy]})")" \
    "$(show_with thousands "$(stats ${start_first[bare.lazy]})"); whole $(thousands "$(median_of ${start_whole[bare.lazy]})")" \
    "$(show %.3f "$ratio")" "≤ 2.5" "$(verdict "${ratio%% *}" '<=' 2.5)"
row "Start-up instructions to the first \`write\` by object (callgrind, last round)" \
    "$(breakdown "$work/start.zu-position.lazy.1")" "$(breakdown "$work/start.bare.lazy.1")" "–" "–" "–"
# shellcheck disable=SC2086
row "Start-up instructions to the first \`write\`, every symbol bound at load (LD_BIND_NOW)" \
    "$(show_with thousands "$(stats ${start_first[zu-position.now]})")" \
    "$(show_with thousands "$(stats ${start_first[bare.now]})")" \
    "$(show %.3f "$(stats "${su_now[@]}")"); zu-position $(show %.3f "$(stats "${su_now_of_lazy[@]}")") of lazy" \
    "–" "–"

pss_rounds=$((rounds < 3 ? rounds : 3))
echo "== proportional set size: $pss_rounds rounds of $pss_copies programs side by side" >&2
pss_zu=() pss_bare=() pss_ratio=()
for ((r = 1; r <= pss_rounds; r++)); do
    order=(zu-position bare)
    ((r % 2)) || order=(bare zu-position)
    for who in "${order[@]}"; do
        cmd=("$build/bin/zu-position" --follow --json)
        [ "$who" = bare ] && cmd=("$build/bin/zu-bench-bare" 1000000000)
        line=$(under_sim --position 47.3769,8.5417,408,5 --period 86400000 \
            --exec "$here/plugin/side-by-side-pss.sh" "$pss_copies" "${cmd[@]}")
        echo "   round $r $who: $line" >&2
        this[$who]=$(field pss_kib "$line")
        [ -n "${this[$who]}" ] || { echo "run-benchmarks: side-by-side-pss.sh $who failed" >&2; exit 1; }
    done
    pss_zu+=("${this[zu-position]}") pss_bare+=("${this[bare]}")
    pss_ratio+=("$(awk -v a="${this[zu-position]}" -v b="${this[bare]}" 'BEGIN { printf "%.3f", a / b }')")
done
row "PSS per process, $pss_copies programs side by side (\`--follow\`), KiB" \
    "$(show %.0f "$(stats "${pss_zu[@]}")")" "$(show %.0f "$(stats "${pss_bare[@]}")")" \
    "$(show %.2f "$(stats "${pss_ratio[@]}")")" "–" "–"

# --- 1. Positions per second ---------------------------------------------------

# The curve users pick by: 1, 10 and 100 sources in one process (on the
# framework's one connection; the floor: as many bare clients on one sd-bus
# connection) and 10 and 100 processes (zu-bench-consumer, the plug-in alone)
# under one simulator, all flooded at most 16 fixes ahead; every fix is a
# position for each source, counted over all of them. Each run also reads the
# bus daemon's and the simulator's shares of one core over its timed part: at
# 1.00 either is the limit.
echo "== throughput: $rounds rounds of $positions positions; 1, 10, 100 sources in one process, plug-in and bare clients alternating; 10, 100 processes" >&2
declare -A t_rate t_cpu t_daemon t_sim t_of_one this_round
t_ratio=()
for ((r = 1; r <= rounds; r++)); do
    order=(plugin bare)
    ((r % 2)) || order=(bare plugin)
    for n in 1 10 100; do
        for mode in "${order[@]}"; do
            line=$(under_sim --exec "$build/bin/zu-bench-throughput" "$mode" "$positions" 16 "$n")
            echo "   round $r $mode, $n sources: $line" >&2
            rate=$(field positions_per_s "$line")
            [ -n "$rate" ] || { echo "run-benchmarks: zu-bench-throughput $mode with $n sources failed" >&2; exit 1; }
            t_rate[$mode.$n]+="$rate " t_cpu[$mode.$n]+="$(field cpu_us_per_position "$line") "
            t_daemon[$mode.$n]+="$(field bus_daemon_cpu "$line") " t_sim[$mode.$n]+="$(field simulator_cpu "$line") "
            [ "$mode" = plugin ] && this_round[$n]=$rate
            [ "$mode" = bare ] && [ "$n" = 1 ] && b=$rate
        done
    done
    for n in 10 100; do
        line=$(under_sim --exec "$build/bin/zu-bench-processes" "$n" "$positions" 16 -- \
            "$build/bin/zu-bench-consumer" 1000000000)
        echo "   round $r $n processes: $line" >&2
        rate=$(field positions_per_s "$line")
        [ -n "$rate" ] || { echo "run-benchmarks: zu-bench-processes with $n copies failed" >&2; exit 1; }
        t_rate[processes.$n]+="$rate " t_daemon[processes.$n]+="$(field bus_daemon_cpu "$line") "
        t_sim[processes.$n]+="$(field simulator_cpu "$line") "
        t_of_one[processes.$n]+="$(awk -v p="$rate" -v o="${this_round[1]}" 'BEGIN { printf "%.3f", p / o }') "
    done
    for n in 10 100; do
        t_of_one[plugin.$n]+="$(awk -v p="${this_round[$n]}" -v o="${this_round[1]}" 'BEGIN { printf "%.3f", p / o }') "
    done
    t_ratio+=("$(awk -v p="${this_round[1]}" -v b="$b" 'BEGIN { printf "%.3f", p / b }')")
done
# daemon_share KEY: "; bus daemon MEDIAN (MIN–MAX), simulator MEDIAN of a
# core", or nothing when their times could not be read.
daemon_share() {
    # shellcheck disable=SC2086 # the values are separate words
    [ -n "${t_daemon[$1]// /}" ] &&
        echo "; bus daemon $(show %.2f "$(stats ${t_daemon[$1]})"), simulator $(median_of ${t_sim[$1]}) of a core"
    true
}
ratio=$(stats "${t_ratio[@]}")
# shellcheck disable=SC2086
row "Positions per second, 1 source (flood, window 16)" \
    "$(show %.0f "$(stats ${t_rate[plugin.1]})")$(daemon_share plugin.1)" \
    "$(show %.0f "$(stats ${t_rate[bare.1]})")$(daemon_share bare.1)" "$(show %.3f "$ratio")" "≥ 0.95" \
    "$(verdict "${ratio%% *}" '>=' 0.95)"
read -ra c_plugin <<<"${t_cpu[plugin.1]}"
read -ra c_bare <<<"${t_cpu[bare.1]}"
row "Consumer CPU per position, µs" "$(show %.1f "$(stats "${c_plugin[@]}")")" \
    "$(show %.1f "$(stats "${c_bare[@]}")")" \
    "$(show %.3f "$(stats $(for i in "${!c_plugin[@]}"; do awk -v p="${c_plugin[i]}" -v b="${c_bare[i]}" 'BEGIN { printf "%.3f\n", p / b }'; done))")" \
    "–" "–"
for n in 10 100; do
    # shellcheck disable=SC2086
    of_one=$(stats ${t_of_one[plugin.$n]})
    # shellcheck disable=SC2086
    row "Positions per second, $n sources in one process (flood, window 16 fixes), all sources together" \
        "$(show %.0f "$(stats ${t_rate[plugin.$n]})")$(daemon_share plugin.$n)" \
        "bare clients on one connection: $(show %.0f "$(stats ${t_rate[bare.$n]})")" \
        "$(show %.3f "$of_one") of 1 source" "≥ 0.8 of 1 source" "$(verdict "${of_one%% *}" '>=' 0.8)"
done
for n in 10 100; do
    # shellcheck disable=SC2086
    row "Positions per second, $n processes under one simulator (zu-bench-consumer, flood, window 16 fixes), all together" \
        "$(show %.0f "$(stats ${t_rate[processes.$n]})")$(daemon_share processes.$n)" "–" \
        "$(show %.3f "$(stats ${t_of_one[processes.$n]})") of 1 source" "–" "–"
done

# --- 1b. Positions a second until the bus daemon saturates -------------------------

# Fixes offered at a rate, whatever the consumer does (as a receiver sends
# them), stepped up; what each consumer hands on a second and the bus daemon's
# share of one core. A consumer's steps end at the first whose median
# delivered did not rise by 3% over the step before (saturated or collapsing).
rates=${ZU_BENCH_RATES:-"500 1000 2000 3000 4000 5000 6000 8000"}
rate_seconds=${ZU_BENCH_RATE_SECONDS:-1.5}
rate_rounds=${ZU_BENCH_RATE_ROUNDS:-$rounds}
where_am_i=${ZU_GEOCLUE_WHERE_AM_I:-/usr/libexec/geoclue-2.0/demos/where-am-i}
rate_consumers=(zu-position bare)
if [ -x "$where_am_i" ]; then
    rate_consumers+=(where-am-i)
else
    notes+=("Offered rates: where-am-i ($where_am_i) is not installed; its column is empty.")
fi
# rate_run WHO RATE: the line of zu-bench-rate for WHO at RATE.
rate_run() {
    local pattern="" cmd
    case "$1" in
    zu-position) pattern='"type":"position"' cmd=("$build/bin/zu-position" --follow --json) ;;
    bare) cmd=("$build/bin/zu-bench-bare" 1000000000) ;;
    # glib's stdio buffers a pipe: a line at a time, as on a terminal.
    where-am-i) pattern=Latitude: cmd=(env -u ZU_GEOCLUE_APP_DESKTOP_ID stdbuf -oL "$where_am_i" -a 8 -t 600) ;;
    esac
    under_sim --exec "$build/bin/zu-bench-rate" "$2" "$rate_seconds" "$pattern" -- "${cmd[@]}" || true
}
echo "== offered rates: $rates a second, $rate_rounds rounds of $rate_seconds s each: ${rate_consumers[*]}" >&2
declare -A r_delivered r_offered r_daemon r_self r_last r_failed
active=("${rate_consumers[@]}")
rate_steps=()
for rate in $rates; do
    [ ${#active[@]} -gt 0 ] || break
    rate_steps+=("$rate")
    for ((r = 1; r <= rate_rounds; r++)); do
        order=("${active[@]}")
        ((r % 2)) || mapfile -t order < <(printf '%s\n' "${active[@]}" | tac)
        for who in "${order[@]}"; do
            line=$(rate_run "$who" "$rate")
            echo "   $rate/s round $r $who: ${line:-failed}" >&2
            delivered=$(field delivered_per_s "$line")
            if [ -z "$delivered" ]; then
                r_failed[$who]=$rate
                continue
            fi
            r_delivered[$who.$rate]+="$delivered " r_daemon[$who.$rate]+="$(field bus_daemon_cpu "$line") "
            r_offered[$who.$rate]+="$(field offered_per_s "$line") "
            r_self[$who.$rate]+="$(field consumer_cpu "$line") "
        done
    done
    still=()
    for who in "${active[@]}"; do
        [ -n "${r_failed[$who]:-}" ] && continue
        # shellcheck disable=SC2086 # the values are separate words
        median=$(median_of ${r_delivered[$who.$rate]})
        previous=${r_last[$who]:-0}
        r_last[$who]=$median
        awk -v m="$median" -v p="$previous" 'BEGIN { exit !(m >= 1.03 * p) }' && still+=("$who")
    done
    active=(${still[@]+"${still[@]}"})
done
# rate_cell WHO RATE: "delivered (min–max); daemon share, consumer's share" or
# "–"; with what the publisher managed to offer where that fell short of the
# rate by 3%.
rate_cell() {
    local values=${r_delivered[$1.$2]:-} offered
    if [ -z "${values// /}" ]; then
        if [ "${r_failed[$1]:-}" = "$2" ]; then echo "no positions"; else echo "–"; fi
        return
    fi
    # shellcheck disable=SC2086
    offered=$(median_of ${r_offered[$1.$2]})
    # shellcheck disable=SC2086
    echo "$(show %.0f "$(stats $values)"); daemon $(median_of ${r_daemon[$1.$2]}), self $(median_of ${r_self[$1.$2]})$(
        awk -v o="$offered" -v r="$2" 'BEGIN { if (o < 0.97 * r) printf "; offered %.0f", o }')"
}
rate_table=()
for rate in "${rate_steps[@]}"; do
    cells="| $rate"
    for who in zu-position bare where-am-i; do
        cells+=" | $(rate_cell "$who" "$rate")"
    done
    rate_table+=("$cells |")
done

# --- 2. Time to the first position ---------------------------------------------

echo "== first fix: $rounds rounds of $samples fresh processes each" >&2
f_plugin=() f_bare=() f_ratio=()
for ((r = 1; r <= rounds; r++)); do
    order=(plugin bare)
    ((r % 2)) || order=(bare plugin)
    for mode in "${order[@]}"; do
        line=$(under_sim --position 47.3769,8.5417,408,5 --period 86400000 \
            --exec "$build/bin/zu-bench-firstfix" "$mode" "$samples")
        echo "   round $r $mode: $line" >&2
        if [ "$mode" = plugin ]; then
            p=$(field median "$line"); f_plugin+=("$p")
        else
            b=$(field median "$line"); f_bare+=("$b")
        fi
    done
    f_ratio+=("$(awk -v p="$p" -v b="$b" 'BEGIN { printf "%.3f", p / b }')")
done
ratio=$(stats "${f_ratio[@]}")
row "First position from startUpdates, µs (median of $samples processes)" \
    "$(show %.0f "$(stats "${f_plugin[@]}")")" "$(show %.0f "$(stats "${f_bare[@]}")")" \
    "$(show %.3f "$ratio")" "≤ 1.10" "$(verdict "${ratio%% *}" '<=' 1.10)"

# --- 3. Bus calls per position -------------------------------------------------

echo "== bus calls: 101 positions, one fix at a time" >&2
for mode in plugin bare; do
    under_sim --exec "$build/bin/zu-bench-calls" "$mode" 101 >"$work/calls-$mode.txt"
    sed 's/^/   '"$mode"': /' "$work/calls-$mode.txt" >&2
done
calls_line() { grep "^$1" "$work/calls-$2.txt"; }
pp=$(field per_position "$(calls_line service_calls plugin)")
pf=$(field first "$(calls_line service_calls plugin)")
bp=$(field per_position "$(calls_line service_calls bare)")
bf=$(field first "$(calls_line service_calls bare)")
row "Service calls per position (call log), first position" "$pp, $pf" "$bp, $bf" "–" "7, 13" \
    "$([ "$pp" = 7.000 ] && [ "$pf" = 13 ] && echo met || echo '**missed**')"
pd=$(calls_line daemon_calls plugin | cut -d' ' -f2-)
bd=$(calls_line daemon_calls bare | cut -d' ' -f2-)
row "Bus-daemon calls over the whole run (monitor)" "$pd" "$bd" "–" \
    "1 match + 1 owner look-up" \
    "$(grep -q 'GetNameOwner=1' <<<"$pd" && grep -q 'AddMatch=2' <<<"$pd" && echo 'met (see note)' || echo '**missed**')"
notes+=("Calls, first position, in order: $(cut -d' ' -f2 <<<"$(calls_line first_position_calls plugin)" | sed 's/,/, /g').")
notes+=("Bus-daemon calls are counted by a monitor (BecomeMonitor, rule type='method_call',destination='org.freedesktop.DBus') for the consumer's unique name over the whole run of 101 positions, set-up and tear-down included: none of them is per position. The plug-in's two matches are the Client's LocationUpdated and the connection's NameOwnerChanged (owner tracking for the one GetNameOwner); the RemoveMatch calls are the tear-down.")

# --- 4. Memory ------------------------------------------------------------------

echo "== memory: zu-position --follow through $memory_marks fixes" >&2
# shellcheck disable=SC2086 # the marks are separate arguments
under_sim --exec "$build/bin/zu-bench-memory" "$build/bin/zu-position" 1000 $memory_marks \
    >"$work/memory.txt"
sed 's/^/   /' "$work/memory.txt" >&2
first_mark=${memory_marks%% *}
last_mark=${memory_marks##* }
hwm_first=$(field vmhwm_kib "$(grep "^mark=$first_mark " "$work/memory.txt")")
hwm_last=$(field vmhwm_kib "$(grep "^mark=$last_mark " "$work/memory.txt")")
rss_first=$(field vmrss_kib "$(grep "^mark=$first_mark " "$work/memory.txt")")
rss_last=$(field vmrss_kib "$(grep "^mark=$last_mark " "$work/memory.txt")")
anon_last=$(field rssanon_kib "$(grep "^mark=$last_mark " "$work/memory.txt")")
heap_last=$(field heap_kib "$(grep "^mark=$last_mark " "$work/memory.txt")")
cpu_last=$(field cpu_us_per_position "$(grep "^mark=$last_mark " "$work/memory.txt")")
growth=$((hwm_last - hwm_first))
row "zu-position peak RSS (VmHWM) after $first_mark / $last_mark fixes, KiB" \
    "$hwm_first / $hwm_last (VmRSS $rss_first / $rss_last)" "–" "growth $growth KiB" "< 256 KiB" \
    "$([ "$growth" -lt 256 ] && echo met || echo '**missed**')"
row "zu-position peak resident after $last_mark fixes, KiB" "$hwm_last" "–" "–" "≤ 5632" \
    "$([ "$hwm_last" -le 5632 ] && echo met || echo '**missed**')"
row "zu-position anonymous resident (RssAnon) after $last_mark fixes, KiB" \
    "$anon_last (heap $heap_last)" "–" "–" \
    "≤ 400" "$([ "$anon_last" -le 400 ] && echo met || echo '**missed**')"
row "zu-position CPU per position over the run, µs" "$cpu_last" "–" "–" "–" "–"

echo "== memory per source: $rounds rounds of 1 and 1+$sources_extra in one process, plug-in and bare clients, holding a position and following a flood" >&2
declare -A m_heap m_anon m_over m_over_anon
for ((r = 1; r <= rounds; r++)); do
    for how in hold follow; do
        order=(plugin bare)
        ((r % 2)) || order=(bare plugin)
        for mode in "${order[@]}"; do
            follow=()
            [ "$how" = follow ] && follow=(follow)
            line=$(under_sim --position 47.3769,8.5417,408,5 --period 86400000 \
                --exec "$build/bin/zu-bench-sources" "$mode" "$sources_extra" "${follow[@]}")
            echo "   round $r $how $mode: $line" >&2
            heap=$(field heap_bytes_per_source "$line")
            [ -n "$heap" ] || { echo "run-benchmarks: zu-bench-sources $mode $how failed" >&2; exit 1; }
            m_heap[$how.$mode]+="$heap " m_anon[$how.$mode]+="$(field anon_bytes_per_source "$line") "
            this[heap.$mode]=$heap this[anon.$mode]=$(field anon_bytes_per_source "$line")
        done
        m_over[$how]+="$(awk -v p="${this[heap.plugin]}" -v b="${this[heap.bare]}" 'BEGIN { printf "%.2f", (p - b) / 1024 }') "
        m_over_anon[$how]+="$(awk -v p="${this[anon.plugin]}" -v b="${this[anon.bare]}" 'BEGIN { printf "%.2f", (p - b) / 1024 }') "
    done
done
for how in hold follow; do
    what="each started and holding a position"
    [ "$how" = follow ] && what="following a flood at most 16 fixes ahead; peak heap, RssAnon at the end"
    # shellcheck disable=SC2086 # the values are separate words
    over=$(stats ${m_over[$how]})
    target="–" result="–"
    [ "$how" = hold ] && target="≤ +2.5 KiB heap" result=$(verdict "${over%% *}" '<=' 2.5)
    # shellcheck disable=SC2086
    row "Memory per further source (1 → 1+$sources_extra, $what), heap in use / RssAnon, bytes" \
        "$(show %.0f "$(stats ${m_heap[$how.plugin]})") / $(show %.0f "$(stats ${m_anon[$how.plugin]})")" \
        "bare clients on one connection: $(show %.0f "$(stats ${m_heap[$how.bare]})") / $(show %.0f "$(stats ${m_anon[$how.bare]})")" \
        "+$(show %.2f "$over") KiB heap, +$(show %.2f "$(stats ${m_over_anon[$how]})") KiB RssAnon" \
        "$target" "$result"
done
notes+=("Memory per source: zu-bench-sources makes one source (or bare client), then $sources_extra more, one at a time, each started and holding the simulator's fix, and divides the growth of mallinfo2's uordblks and of RssAnon by $sources_extra; glibc's per-thread cache of freed blocks is off for it (GLIBC_TUNABLES=glibc.malloc.tcache_count=0), since mallinfo2 counts blocks parked there as in use. The bare clients share one sd-bus connection, as the sources share the framework's. Following, each of the two is measured while every source follows a flood of 200 fixes at most 16 ahead (every fix a position for each): the heap as the most in use at a position after the first quarter of the flood, so that the signals and replies queued for each source count; they grow with the window.")

# --- 5. Loading -----------------------------------------------------------------

echo "== loading: $rounds rounds, a fresh process per iteration" >&2
l_dlopen=() l_source=() l_name=() l_ratio=() l_discovery=()
for ((r = 1; r <= rounds; r++)); do
    under_sim --exec "$build/bin/zu-bench-load" --benchmark_format=json >"$work/load.json"
    d=$(jq -r '.benchmarks[] | select(.name | startswith("BM_DlopenOnly")) | .real_time' "$work/load.json")
    s=$(jq -r '.benchmarks[] | select(.name | startswith("BM_DlopenToReadySource")) | .real_time' "$work/load.json")
    n=$(jq -r '.benchmarks[] | select(.name | startswith("BM_CreateSourceByName")) | .real_time' "$work/load.json")
    f=$(jq -r '.benchmarks[] | select(.name | startswith("BM_DiscoveryPerFile")) | .real_time' "$work/load.json")
    echo "   round $r: dlopen $d us, to ready source $s us, by name $n us, discovery $f us per file" >&2
    l_dlopen+=("$d") l_source+=("$s") l_name+=("$n") l_discovery+=("$f")
    l_ratio+=("$(awk -v s="$s" -v d="$d" 'BEGIN { printf "%.3f", s / d }')")
done
row "dlopen → metadata → root object → createPositionSource, µs" \
    "$(show %.0f "$(stats "${l_source[@]}")")" "dlopen alone: $(show %.0f "$(stats "${l_dlopen[@]}")")" \
    "$(show %.2f "$(stats "${l_ratio[@]}")")" "–" "–"
row "createSource(\"geoclue2\") by name (discovery included), µs" \
    "$(show %.0f "$(stats "${l_name[@]}")")" "–" "–" "–" "–"
discovery=$(stats "${l_discovery[@]}")
row "Discovery per plug-in file (1000 files in the plug-in path), µs" \
    "$(show %.1f "$discovery")" "–" "–" "≤ 25" "$(verdict "${discovery%% *}" '<=' 25)"

# --- 6. The peer on the real GeoClue2 ---------------------------------------------

echo "== peer: zu-position and where-am-i on the real GeoClue2" >&2
peer_status=0
bash "$here/peer/run-peer.sh" "$build" "$rounds" >"$work/peer.txt" 2>"$work/peer.err" || peer_status=$?
if [ "$peer_status" -eq 0 ]; then
    sed 's/^/   /' "$work/peer.txt" >&2
    peer_row() { grep "^$1 " "$work/peer.txt" | cut -d' ' -f2-; }
    zf=() wf=() zc=() wc=() fr=() cr=()
    while read -r _ _ zfirst wfirst zcpu wcpu; do
        zf+=("$zfirst") wf+=("$wfirst") zc+=("$zcpu") wc+=("$wcpu")
        fr+=("$(awk -v a="$zfirst" -v b="$wfirst" 'BEGIN { printf "%.3f", a / b }')")
        cr+=("$(awk -v a="$zcpu" -v b="$wcpu" 'BEGIN { printf "%.3f", a / b }')")
    done < <(grep '^round ' "$work/peer.txt")
    row "Real GeoClue2: first position from process start, ms" "$(show %.0f "$(stats "${zf[@]}")")" \
        "where-am-i: $(show %.0f "$(stats "${wf[@]}")")" "$(show %.2f "$(stats "${fr[@]}")")" "–" "–"
    row "Real GeoClue2: CPU per position, µs" "$(show %.0f "$(stats "${zc[@]}")")" \
        "where-am-i: $(show %.0f "$(stats "${wc[@]}")")" "$(show %.2f "$(stats "${cr[@]}")")" "–" "–"
    while read -r line; do notes+=("$line"); done < <(peer_row note)
else
    row "Real GeoClue2 peer (where-am-i)" "not run" "–" "–" "–" \
        "skipped: $(tail -n 1 "$work/peer.err" 2>/dev/null || echo "status $peer_status")"
fi

# --- Helpers' benchmarks, when built -------------------------------------------------

# A benchmark that reports an error makes the whole run fail with its
# message, after the table is written, so that no figure stands for a run
# that did not finish.
failures=()
# plain: a benchmark program's output without its terminal colours.
plain() { sed 's/\x1b\[[0-9;]*m//g'; }
# benchmark_errors OUTPUT: the "ERROR OCCURRED" lines of Google Benchmark.
benchmark_errors() { grep "ERROR OCCURRED" <<<"$1" || true; }
extra=()
if [ -x "$build/bench/dbus_bench" ]; then
    echo "== bench/dbus" >&2
    # It brings its own bus and service.
    status=0
    out=$(set -o pipefail; timeout -k 5 300 "$build/bench/dbus_bench" --benchmark_color=false 2>&1 | plain) ||
        status=$?
    extra+=("$(grep 'proxy / bare' <<<"$out" || true)")
    errors=$(benchmark_errors "$out")
    [ -n "$errors" ] && failures+=("bench/dbus: $errors")
    [ "$status" -ne 0 ] && failures+=("bench/dbus: exit status $status")
fi
if [ -x "$build/bin/sim_bench" ]; then
    echo "== bench/sim" >&2
    status=0
    out=$(set -o pipefail; timeout -k 5 300 "$build/bin/sim_bench" --benchmark_color=false 2>&1 | plain) ||
        status=$?
    while read -r line; do
        [ -n "$line" ] && extra+=("$line")
    done < <(grep -E '^(simulator|bare service) .*: [0-9.]+' <<<"$out" || true)
    publish=$(grep '^BM_PublishFixesToOneClient' <<<"$out" | grep -o '[0-9.]*[kM]*/s' | tail -n 1 || true)
    [ -n "$publish" ] && extra+=("simulator publish rate to one silent client: $publish")
    errors=$(benchmark_errors "$out")
    [ -n "$errors" ] && failures+=("bench/sim: $errors")
    [ "$status" -ne 0 ] && failures+=("bench/sim: exit status $status")
    ratio=$(sed -n 's/^simulator \/ bare service Properties.Get: \([0-9.]*\).*/\1/p' <<<"$out")
    [ -n "$ratio" ] && row "Simulator over a bare service, Properties.Get round trip" "$ratio" "–" \
        "–" "≤ 1.10" "$(verdict "$ratio" '<=' 1.10)"
fi

# --- The table ------------------------------------------------------------------------

commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
# The flags the build was made with, from its own cache.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
build_type=$(cache_value CMAKE_BUILD_TYPE)
build_type_upper=$(tr '[:lower:]' '[:upper:]' <<<"$build_type")
cxx_flags="$(cache_value CMAKE_CXX_FLAGS) $(cache_value "CMAKE_CXX_FLAGS_$build_type_upper")"
linker_flags="$(cache_value CMAKE_SHARED_LINKER_FLAGS) $(cache_value CMAKE_EXE_LINKER_FLAGS)"
compiler=$("$(cache_value CMAKE_CXX_COMPILER)" --version | head -n 1)
{
    echo "# Benchmark results"
    echo
    echo "Run of \`./run bench\` on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores" \
        "($(uname -m)), commit $commit; CI machines have 2 cores; the run took" \
        "$(((SECONDS - run_start) / 60)) min $(((SECONDS - run_start) % 60)) s. Every figure is the" \
        "median of $rounds rounds ($cg_rounds of callgrind, $pss_rounds of PSS) with the min–max" \
        "spread of the rounds; every ratio is taken in each round against the floor measured in" \
        "that round, the sides alternating which goes first, and given as the median (min–max)" \
        "of the rounds' ratios."
    echo
    echo "Build: $build_type, $compiler, C++ flags \`$(xargs <<<"$cxx_flags")\`," \
        "linker flags \`$(xargs <<<"${linker_flags:- }")\` (from the build's CMakeCache.txt)."
    echo
    echo "| Benchmark | Plug-in / zu-position | Floor / peer | Ratio | Target | Result |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo
    echo "Floors: a bare sd-bus client (bench/plugin/BareGeoclueClient) making the same calls" \
        "with libsystemd alone. The *silent floor* (\`zu-bench-bare\`) writes two bytes per" \
        "position, which is what sd-bus itself costs for the signal and the seven reads; the" \
        "*printing floor* (\`zu-bench-bare --line\`) prints a text line per position with printf" \
        "and flushes it, the smallest C program that shows positions. Where a row names no floor," \
        "it is the silent one. Paced: one fix in flight, the next published when the consumer has" \
        "printed the last. Throughput: the simulator flooded through its control" \
        "interface from a separate connection, at most 16 fixes ahead of the consumer; $positions" \
        "positions timed after 200 of warm-up (with many sources or processes: positions over all" \
        "of them, the warm-up from the first position of the last to start, the window in fixes," \
        "each ratio to one source that of the same round). First position: from startUpdates (bare: from" \
        "CreateClient) to the first position, each sample a fresh process against a simulator" \
        "that holds a current fix. Loading: each iteration a fresh forked process with the" \
        "bus already connected, 40 iterations per round. The bus daemon's and the simulator's" \
        "shares of a core are their CPU times (/proc/PID/schedstat) over the timed part's wall" \
        "time: at 1.00 either, which has one thread, is the limit. Start-up: the floor is the project's C++ floor, the bare" \
        "client as a program (\`zu-bench-bare 1\`); by object, each object's own instructions" \
        "(callgrind's self cost) from exec to the first \`write\`, \"our libraries\" being" \
        "libzucore, libzudbus and libzupositioning and \"other\" the rest of the system's."
    echo
    echo "Positions a second at an offered rate: fixes published through the control interface at" \
        "the rate whatever the consumer does, $rate_seconds s timed after 0.5 s of warm-up, the" \
        "median (min–max) of $rate_rounds rounds of what the consumer handed on a second, and the" \
        "shares of one core (medians) of the bus daemon and of the consumer itself (its main" \
        "thread); a consumer's steps end at the first whose" \
        "median did not rise by 3%. zu-position \`--follow --json\`, the silent floor" \
        "(\`zu-bench-bare\`) and GeoClue's demo where-am-i (libgeoclue, \`-a 8\`), each alone" \
        "under the simulator on its private bus."
    echo
    echo "| Offered /s | zu-position | Silent floor | where-am-i |"
    echo "|---|---|---|---|"
    printf '%s\n' "${rate_table[@]}"
    echo
    for note in ${notes[@]+"${notes[@]}"}; do
        echo "- $note"
    done
    # What the figures mean for the goals, kept by hand beside the script.
    if [ -f "$here/RESULTS-notes.md" ]; then
        echo
        cat "$here/RESULTS-notes.md"
    fi
    if [ ${#extra[@]} -gt 0 ]; then
        echo
        echo "Other benchmarks in the same run:"
        echo
        for line in "${extra[@]}"; do
            [ -n "$line" ] && echo "- $line"
        done
    fi
    if [ ${#failures[@]} -gt 0 ]; then
        echo
        echo "**This run failed:**"
        echo
        for line in "${failures[@]}"; do
            echo "- $line"
        done
    fi
} >"$results"

cat "$results"
if [ ${#failures[@]} -gt 0 ]; then
    printf 'run-benchmarks: %s\n' "${failures[@]}" >&2
    exit 1
fi
