#!/bin/sh
# SPDX-License-Identifier: MIT
# The listing and switch tests of the public API once more, as on a kernel
# without openat2: strace answers every openat2 call with ENOSYS, so every
# link the library follows is followed by its own walk. The library itself
# has no switch for this; the kernel's answer is all it goes by.
#
# Usage: without_openat2_test.sh TESTS-EXECUTABLE GTEST-FILTER
# Exit status: the tests', 1 when no openat2 call was answered (the walk was
# never tried), 77 when strace can't run here.
set -u
tests=$1
filter=$2

if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed"
    exit 77
fi
if ! strace -f -qq --seccomp-bpf -o /dev/null -e trace=openat2 true >/dev/null 2>&1; then
    echo "strace can't trace here (not permitted, or too old for --seccomp-bpf)"
    exit 77
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# LeakSanitizer can't stop the threads of a traced process.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
status=0
strace -f -qq --seccomp-bpf -o "$log" -e trace=openat2 -e inject=openat2:error=ENOSYS \
    "$tests" --gtest_filter="$filter" || status=$?
if ! grep -q 'openat2(.*= -1 ENOSYS' "$log"; then
    echo "no openat2 call was answered with ENOSYS: the walk was never tried"
    exit 1
fi
exit $status
