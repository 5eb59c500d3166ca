#!/bin/sh
# SPDX-License-Identifier: MIT
# The whole benchmark, as `make bench` runs it:
#
#   bench/run.sh [BUILD_DIR] [bolvi_bench options...]
#
# bolvi_bench (interleaved ratio tables, the load, the command, the peak
# heap and Google Benchmark's timings), then bench/callgrind.sh (the
# instructions per entry) and bench/syscalls.sh (the system calls per
# listing), then one summary table of every figure.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
[ $# -gt 0 ] && shift
bin=$build/bench/bolvi_bench
summary=$build/bench-summary.md

if [ ! -x "$bin" ]; then
    echo "run.sh: $bin not built (make bench builds it)" >&2
    exit 1
fi
: >"$summary"
export BOLVI_BENCH_SUMMARY="$summary"

uname -srm
printf '%s cores; ' "$(nproc)"
sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1
echo

"$bin" "$@"
"$here/callgrind.sh" "$bin"
"$here/syscalls.sh" "$bin"

echo
echo "Summary (medians of interleaved rounds; the spread is that of the per-round ratios)"
echo
echo "| figure | value | spread | target |"
echo "|---|---|---|---|"
cat "$summary"
