#!/bin/sh
# SPDX-License-Identifier: MIT
# User-space instructions per entry of one listing, counted by callgrind:
# a figure free of timing noise, to set beside the benchmark's times.
#
#   bench/callgrind.sh [path/to/bolvi_bench] [N] [K]
#
# Generates N entries (default 1000), lists once to warm up, then counts the
# instructions of K listings (default 10), and of K runs of the listing
# floor for comparison. The machine's system entries are listed too and
# counted among the entries. Kernel work (the system calls themselves) is
# not seen by callgrind.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build-bench/bench/bolvi_bench}
n=${2:-1000}
k=${3:-10}

if ! command -v valgrind >/dev/null 2>&1; then
    echo "callgrind.sh: valgrind is not installed, no instruction count (apt-get install valgrind)" >&2
    exit 0
fi
if [ ! -x "$bin" ]; then
    echo "callgrind.sh: $bin not built (cmake --build build-bench)" >&2
    exit 1
fi

per_list=0
per_floor=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# With callgrind.h the binary switches instrumentation on around the
# measured loop itself; without it, collect only inside that loop.
if [ "$("$bin" --callgrind-macros)" = yes ]; then
    set -- --instr-atstart=no
else
    set -- --toggle-collect=bolvi_bench_measured
fi

for mode in list floor; do
    valgrind --tool=callgrind "$@" --callgrind-out-file="$work/$mode.out" \
        "$bin" --callgrind-$mode "$n" "$k" >"$work/$mode.txt" 2>"$work/$mode.err" || {
        echo "callgrind.sh: the $mode run failed:" >&2
        cat "$work/$mode.err" >&2
        exit 1
    }
    line=$(grep '^callgrind:' "$work/$mode.txt")
    entries=$(printf '%s\n' "$line" | sed -n 's/.* entries=\([0-9]*\).*/\1/p')
    listings=$(printf '%s\n' "$line" | sed -n 's/.* listings=\([0-9]*\).*/\1/p')
    system=$(printf '%s\n' "$line" | sed -n 's/.* system=\([0-9]*\).*/\1/p')
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/$mode.out" | tail -n 1)
    if [ -z "$total" ] || [ "$total" = 0 ]; then
        echo "callgrind.sh: no instructions were collected in the $mode run" >&2
        exit 1
    fi
    per=$(awk -v t="$total" -v e="$entries" -v l="$listings" 'BEGIN { printf "%.0f", t / (e * l) }')
    if [ "$mode" = list ]; then per_list=$per; else per_floor=$per; fi
    printf '%-8s N=%s (+%s system entries), %s listings: %s instructions, %s per entry\n' \
        "$mode" "$n" "$system" "$listings" "$total" "$per"
done

awk -v a="$per_list" -v b="$per_floor" \
    'BEGIN { printf "listing: %d user-space instructions per entry (floor: %d, library work: %d)\n", a, b, a - b }'
