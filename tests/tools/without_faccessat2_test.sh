#!/bin/sh
# SPDX-License-Identifier: MIT
# The tests of where programs are found, and with whose rights, once more,
# as on a kernel without faccessat2: strace answers every faccessat2 call
# with ENOSYS, so the tool works out from a file's mode whether the user
# directory's owner may run it, where the C library would ask with the
# caller's real ids.
#
# Usage: without_faccessat2_test.sh TESTS-EXECUTABLE GTEST-FILTER
# Exit status: the tests', 1 when no faccessat2 call was answered, 77 when
# strace can't run here.
set -u
tests=$1
filter=$2

if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed"
    exit 77
fi
if ! strace -f -qq --seccomp-bpf -o /dev/null -e trace=faccessat2 true >/dev/null 2>&1; then
    echo "strace can't trace here (not permitted, or too old for --seccomp-bpf)"
    exit 77
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# LeakSanitizer can't stop the threads of a traced process.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
status=0
strace -f -qq --seccomp-bpf -o "$log" -e trace=faccessat2 -e inject=faccessat2:error=ENOSYS \
    "$tests" --gtest_filter="$filter" || status=$?
if ! grep -q 'faccessat2(.*= -1 ENOSYS' "$log"; then
    echo "no faccessat2 call was answered with ENOSYS: the fallback was never tried"
    exit 1
fi
exit $status
