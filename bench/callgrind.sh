#!/bin/sh
# SPDX-License-Identifier: MIT
# User-space instructions per entry of one listing, counted by callgrind:
# a figure free of timing noise, to set beside the benchmark's times.
#
#   bench/callgrind.sh [path/to/bolvi_bench] [N] [K]
#
# For two sets, N generated entries shaped like real files (default 1000)
# and the real desktop files of the corpus (when its directory is there;
# BOLVI_BENCH_CORPUS names another), it lists once to warm up, then counts
# the instructions of K listings (default 10), and of K runs of the
# listing floor. The machine's system entries are listed too and counted
# among the entries. Kernel work (the system calls themselves) is not seen
# by callgrind. The functions that cost most follow each table.
# BOLVI_BENCH_SUMMARY=FILE appends the summary rows to FILE.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build-bench/bench/bolvi_bench}
n=${2:-1000}
k=${3:-10}
summary=${BOLVI_BENCH_SUMMARY:-}

if ! command -v valgrind >/dev/null 2>&1; then
    echo "callgrind.sh: valgrind is not installed, no instruction count (apt-get install valgrind)" >&2
    [ -n "$summary" ] && echo "| instructions per entry | not measured | valgrind is not installed | - |" >>"$summary"
    exit 0
fi
if [ ! -x "$bin" ]; then
    echo "callgrind.sh: $bin not built (cmake --build build-bench)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# With callgrind.h the binary switches instrumentation on around the
# measured loop itself; without it, collect only inside that loop.
if [ "$("$bin" --callgrind-macros)" = yes ]; then
    collect=--instr-atstart=no
else
    collect=--toggle-collect=bolvi_bench_measured
fi

# count SET MODE: prints "TOTAL ENTRIES LISTINGS BYTES", or nothing when the
# set is not there (exit 3 from the binary: no corpus).
count() {
    out=$work/$1-$2
    rc=0
    valgrind --tool=callgrind "$collect" --callgrind-out-file="$out.cg" \
        "$bin" --callgrind-"$2" "$1" "$k" >"$out.txt" 2>"$out.err" || rc=$?
    if [ "$rc" = 3 ]; then
        return 0
    fi
    if [ "$rc" != 0 ]; then
        echo "callgrind.sh: the $2 run of $1 failed:" >&2
        cat "$out.err" >&2
        exit 1
    fi
    line=$(grep '^callgrind:' "$out.txt")
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out.cg" | tail -n 1)
    if [ -z "$total" ] || [ "$total" = 0 ]; then
        echo "callgrind.sh: no instructions were collected in the $2 run of $1" >&2
        exit 1
    fi
    printf '%s %s %s %s\n' "$total" \
        "$(printf '%s\n' "$line" | sed -n 's/.* entries=\([0-9]*\).*/\1/p')" \
        "$(printf '%s\n' "$line" | sed -n 's/.* listings=\([0-9]*\).*/\1/p')" \
        "$(printf '%s\n' "$line" | sed -n 's/.* bytes=\([0-9]*\).*/\1/p')"
}

echo
echo "User-space instructions per entry (callgrind, $k listings after one warm-up; entries include the system ones)"
echo
echo "| set | entries | listing instr/entry | floor instr/entry | library work | instr/byte of file | target |"
echo "|---|---:|---:|---:|---:|---:|---|"
for set in "$n" corpus; do
    list=$(count "$set" list)
    [ -n "$list" ] || { echo "| corpus | - | not measured: no corpus directory | | | | |"; continue; }
    floor=$(count "$set" floor)
    label=$set
    target=2500
    if [ "$set" = corpus ]; then target=3000; else label="N=$set (generated)"; fi
    row=$(printf '%s %s\n' "$list" "$floor" | awk -v label="$label" -v target="$target" '{
        per = $1 / ($2 * $3); fper = $5 / ($6 * $7);
        verdict = per <= target ? "met" : "not met";
        printf "| %s | %d | %.0f | %.0f | %.0f | %.2f | <= %d: %s |\n", label, $2, per, fper, per - fper,
            ($1 - $5) / ($3 * $4), target, verdict
    }')
    echo "$row"
    if [ -n "$summary" ]; then
        printf '%s\n' "$row" | awk -F' [|] ' '{
            printf "| instructions per entry, %s | %s | floor %s, library work %s (%s per byte of file) | %s\n",
                substr($1, 3), $3, $4, $5, $6, $7 }' >>"$summary"
    fi
    cp "$work/$set-list.cg" "$work/top-$set.cg"
done

# Where the instructions go: the costliest functions of each listing run
# (self cost; inlined code counts in its caller).
if command -v callgrind_annotate >/dev/null 2>&1; then
    for f in "$work"/top-*.cg; do
        [ -e "$f" ] || continue
        set=${f##*/top-}
        set=${set%.cg}
        echo
        echo "Costliest functions, $set listing (self, share of the total):"
        callgrind_annotate --inclusive=no --threshold=90 "$f" 2>/dev/null |
            awk '/^-+$/ { d++ ; next } d >= 3 && NF >= 3 && $1 ~ /^[0-9,]+$/ { print "  " $0 }' |
            sed -e 's/ \[[^]]*\]$//' -e 's/???://' -e 's/ [^ ]*\.[Sc]:/ /' -e 's/std::basic_string_view<char, std::char_traits<char> >/string_view/g' |
            head -n 12
    done
fi
