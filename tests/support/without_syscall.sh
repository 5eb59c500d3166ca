#!/bin/sh
# SPDX-License-Identifier: MIT
# Tests once more, as on a kernel without one system call: strace answers
# every call of SYSCALL with ENOSYS, so the code falls back to what it does
# where the kernel lacks it (the library's own walk without openat2, the
# tool's reading of a file's mode without faccessat2). Nothing in the code
# switches to that; the kernel's answer is all it goes by.
#
# Usage: without_syscall.sh SYSCALL TESTS-EXECUTABLE GTEST-FILTER
# Exit status: the tests', 1 when no call was answered (the fallback was
# never tried), 77 when strace can't run here.
set -u
call=$1
tests=$2
filter=$3

if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed"
    exit 77
fi
if ! strace -f -qq --seccomp-bpf -o /dev/null -e trace="$call" true >/dev/null 2>&1; then
    echo "strace can't trace here (not permitted, or too old for --seccomp-bpf)"
    exit 77
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# LeakSanitizer can't stop the threads of a traced process.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
status=0
strace -f -qq --seccomp-bpf -o "$log" -e trace="$call" -e inject="$call":error=ENOSYS \
    "$tests" --gtest_filter="$filter" || status=$?
if ! grep -q "$call(.*= -1 ENOSYS" "$log"; then
    echo "no $call call was answered with ENOSYS: the fallback was never tried"
    exit 1
fi
exit $status
