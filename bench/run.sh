#!/bin/sh
# SPDX-License-Identifier: MIT
# The whole benchmark, as `make bench` runs it:
#
#   bench/run.sh [BUILD_DIR] [bolvi_bench options...]
#
# bolvi_bench (interleaved ratio tables, the load, the command, the peak
# heap and Google Benchmark's timings), then bench/callgrind.sh (the
# instructions per entry) and bench/syscalls.sh (the system calls per
# listing), then bolvi_tool_bench (the bolvi command against a host of the
# library: time, memory, system calls, walks), then one summary table of
# every figure. Everything printed is also written to
# BUILD_DIR/bench-results.md.
#
# Environment: BOLVI_BENCH_FULL=1 gives bolvi_tool_bench --full (more
# rounds, strace at every size); BOLVI_TOOL_BENCH_ARGS, further options of
# bolvi_tool_bench (such as --sizes=10,1000).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
[ $# -gt 0 ] && shift
bin=$build/bench/bolvi_bench
tool_bin=$build/bench/bolvi_tool_bench
summary=$build/bench-summary.md
results=$build/bench-results.md
done_mark=$build/bench-done

if [ ! -x "$bin" ]; then
    echo "run.sh: $bin not built (make bench builds it)" >&2
    exit 1
fi

run_all() {
    : >"$summary"
    export BOLVI_BENCH_SUMMARY="$summary"

    uname -srm
    printf '%s cores; ' "$(nproc)"
    sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1
    if rev=$(git -C "$here/.." describe --always --dirty 2>/dev/null); then
        echo "Source: $rev, $(date -u '+%Y-%m-%d %H:%M UTC')"
    fi
    echo

    "$bin" "$@"
    "$here/callgrind.sh" "$bin"
    "$here/syscalls.sh" "$bin"
    if [ -x "$tool_bin" ]; then
        full=
        [ "${BOLVI_BENCH_FULL:-}" = 1 ] && full=--full
        # shellcheck disable=SC2086 # the options are words
        "$tool_bin" $full ${BOLVI_TOOL_BENCH_ARGS:-}
    else
        echo
        echo "The bolvi command: $tool_bin not built (make bench builds it)"
        echo "| the bolvi command against the host | not measured | bolvi_tool_bench not built | - |" >>"$summary"
    fi

    # The change feed: from a change to its line of `bolvi list --watch`.
    echo
    if command -v python3 >/dev/null 2>&1 && [ -x "$build/tools/bolvi" ]; then
        line=$(python3 "$here/watch_latency.py" "$build" 200)
        echo "$line"
        median=$(echo "$line" | sed -n 's/.*median \([0-9.]*\) ms.*/\1/p')
        spread=$(echo "$line" | sed -n 's/.*spread \([0-9.-]*\) ms.*/\1/p')
        verdict=$(echo "$line" | sed -n 's/.*target median < 100 ms: \(.*\)$/\1/p')
        echo "| bolvi list --watch, change to line (ms) | $median | p10-p90 $spread | < 100 at the median: $verdict |" >>"$summary"
    else
        echo "The change feed: not measured (no python3, or no tool built)"
    fi

    echo
    echo "Summary (medians of interleaved rounds; the spread is that of the per-round ratios)"
    echo
    echo "| figure | value | spread | target |"
    echo "|---|---|---|---|"
    cat "$summary"
}

# The run's own output goes through tee; a step that fails ends run_all
# (set -e holds in the pipeline's subshell) before it marks the run done.
rm -f "$done_mark"
{ run_all "$@"; : >"$done_mark"; } | tee "$results"
if [ ! -e "$done_mark" ]; then
    echo "run.sh: the benchmark stopped early; what it printed is in $results" >&2
    exit 1
fi
rm -f "$done_mark"
echo
echo "(All of the above is in $results.)"
