#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's list of the tests that skip for an ordinary user is the list
# of the tests that need root: each GoogleTest test whose body says so
# (BT_NEEDS_ROOT, or a skip that says "needs root") is named there, and the
# list names no other.
#
# readme_test.sh SOURCE
set -eu
src=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

need_root=$(find "$src/tests" -name '*_test.cpp' | sort | xargs awk '
    /^TEST(_F|_P)?\(/ { name = $0; sub(/^TEST(_F|_P)?\(/, "", name); sub(/\).*/, "", name); sub(/, */, ".", name) }
    /BT_NEEDS_ROOT\(|GTEST_SKIP\(\) << "needs root/ { if (name != "") print name }' | sort -u)
[ -n "$need_root" ] || fail "no test needs root: the search found nothing"

# The paragraph's list: from its head to the line that begins "Others skip".
listed=$(sed -n '/^root over another user.s files. So, run by one, these skip/,/^Others skip/p' "$src/README.md" |
    grep -o '`[A-Za-z]*\.[A-Za-z]*`' | tr -d '`' | sort -u)
[ -n "$listed" ] || fail "the README lists no test that skips for an ordinary user"

missing=$(printf '%s\n' "$need_root" | grep -vxF "$listed" || true)
[ -z "$missing" ] || fail "the README does not list these tests that need root: $missing"
extra=$(printf '%s\n' "$listed" | grep -vxF "$need_root" || true)
[ -z "$extra" ] || fail "the README lists tests that do not need root: $extra"
echo "the README lists the $(printf '%s\n' "$need_root" | wc -l) tests that need root"
