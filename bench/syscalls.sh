#!/bin/sh
# SPDX-License-Identifier: MIT
# System calls per listing, counted by strace: the library against the
# listing floor, which makes only the calls a listing can't avoid.
#
#   bench/syscalls.sh [path/to/bolvi_bench] [K]
#
# For N = 10 generated entries and the corpus (when its directory is there),
# it lists once to warm up and traces K listings (default 5) of each, and K
# runs of the floor, between two marker calls the benchmark makes; then
# prints the calls per listing, by name. The machine's system entries are
# listed too. BOLVI_BENCH_SUMMARY=FILE appends the summary rows to FILE.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build-bench/bench/bolvi_bench}
k=${2:-5}
summary=${BOLVI_BENCH_SUMMARY:-}

if ! command -v strace >/dev/null 2>&1; then
    echo "syscalls.sh: strace is not installed, no system call count (apt-get install strace)" >&2
    [ -n "$summary" ] && echo "| system calls per listing | not measured | strace is not installed | - |" >>"$summary"
    exit 0
fi
if [ ! -x "$bin" ]; then
    echo "syscalls.sh: $bin not built (cmake --build build-bench)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# trace SET MODE: prints "CALLS NAME=COUNT,...", per listing, or nothing when
# the set is not there (exit 3 from the binary: no corpus).
trace() {
    out=$work/$1-$2
    rc=0
    strace -f -qq -o "$out.trace" "$bin" --callgrind-"$2" "$1" "$k" >"$out.txt" 2>"$out.err" || rc=$?
    if [ "$rc" = 3 ]; then
        return 0
    fi
    if [ "$rc" != 0 ]; then
        echo "syscalls.sh: the $2 run of $1 failed:" >&2
        cat "$out.err" >&2
        exit 1
    fi
    awk -v k="$k" '
        /bolvi-bench-measured-begin/ { on = 1; next }
        /bolvi-bench-measured-end/ { on = 0; next }
        on {
            sub(/^\[?(pid +)?[0-9]+\]? +/, "")
            if (match($0, /^[a-z0-9_]+\(/)) { n[substr($0, 1, RLENGTH - 1)]++; total++ }
        }
        END {
            s = ""
            for (c in n) s = s sprintf("%s%s %.1f", s == "" ? "" : ", ", c, n[c] / k)
            printf "%.1f %s\n", total / k, s
        }' "$out.trace"
}

echo
echo "System calls per listing (strace, $k listings after one warm-up; entries include the system ones)"
echo
echo "| set | library calls | floor calls | library by call | floor by call |"
echo "|---|---:|---:|---|---|"
for set in 10 corpus; do
    list=$(trace "$set" list)
    [ -n "$list" ] || { echo "| corpus | not measured: no corpus directory | | | |"; continue; }
    floor=$(trace "$set" floor)
    label=$set
    [ "$set" = corpus ] || label="N=$set (generated)"
    lib_total=${list%% *}
    floor_total=${floor%% *}
    echo "| $label | $lib_total | $floor_total | ${list#* } | ${floor#* } |"
    if [ -n "$summary" ]; then
        echo "| system calls per listing, $label | $lib_total | floor $floor_total | - |" >>"$summary"
    fi
done
