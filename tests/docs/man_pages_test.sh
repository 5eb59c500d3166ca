#!/bin/sh
# SPDX-License-Identifier: MIT
# The manual pages: each page of the C interface carries the date and the
# library's version in .TH, has a SEE ALSO naming the others and bolvi(1),
# renders without a warning (groff -ww), is indexed by lexgrog, and fits 80
# columns; the .so links lead to a page naming the linked function. bolvi(1)
# and bolvi-settings(1) render without a warning and are indexed.
#
# With a C compiler and the built library, the example host of bolvi(3) is
# compiled and linked against them (not run: it would list this machine's
# entries).
#
# man_pages_test.sh SOURCE [CC LIBRARY]
set -eu
src=$1 cc=${2:-} library=${3:-}

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
command -v groff >/dev/null 2>&1 || skip "groff is not installed"
command -v lexgrog >/dev/null 2>&1 || skip "lexgrog (man-db) is not installed"

version=$(sed -n 's/^#define BOLVI_VERSION "\(.*\)"$/\1/p' "$src/include/bolvi.h")
[ -n "$version" ] || fail "no BOLVI_VERSION in the header"
functions=$(sed -n 's/^BOLVI_API [^(]*[ *]\(bolvi_[a-z_]*\)(.*/\1/p' "$src/include/bolvi.h")
[ -n "$functions" ] || fail "no function in the header"

cd "$src/man"
for page in bolvi $functions; do
    file=man3/$page.3
    [ -f "$file" ] || fail "no manual page $file"
    # A page of its own, or a .so link to one that names this function.
    target=$(sed -n 's/^\.so \(.*\)$/\1/p' "$file")
    if [ -n "$target" ]; then
        [ -f "$target" ] || fail "$file links to a missing $target"
        [ "$(grep -cv '^\.\\"' "$file")" = 1 ] || fail "$file holds more than its .so line"
        sed -n '/^\.SH NAME/,/^\.SH/p' "$target" | grep -q "$page" || fail "$target does not name $page"
        file=$target
    fi
    head=$(grep '^\.TH ' "$file") || fail "$file has no .TH"
    echo "$head" | grep -Eq '^\.TH [A-Z_]+ 3 [0-9]{4}-[0-9]{2}-[0-9]{2} "libbolvi '"$version"'" ' ||
        fail "$file: .TH lacks the date or version $version: $head"
    see_also=$(sed -n '/^\.SH SEE ALSO/,$p' "$file")
    echo "$see_also" | grep -q '^\.BR bolvi (1)' || fail "$file: SEE ALSO lacks bolvi(1)"
    for other in bolvi $functions; do
        [ "man3/$other.3" = "$file" ] && continue
        [ "$(sed -n 's/^\.so //p' "man3/$other.3")" = "$file" ] && continue
        echo "$see_also" | grep -q "^\.BR $other (3)" || fail "$file: SEE ALSO lacks $other(3)"
    done
    warnings=$(groff -ww -man -z "$file" 2>&1) || fail "groff failed on $file: $warnings"
    [ -z "$warnings" ] || fail "groff warns on $file: $warnings"
    lexgrog "$file" >/dev/null || fail "lexgrog can't read the NAME section of $file"
    wide=$(MANWIDTH=80 groff -man -Tascii -rLL=80n "$file" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' |
        awk 'length > 80') || true
    [ -z "$wide" ] || fail "$file does not fit 80 columns: $wide"
done

if [ -n "$cc" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The first example of bolvi(3), its roff escapes undone.
    sed -n '/^\.SH EXAMPLES/,/^\.SH/p' man3/bolvi.3 | sed -n '/^\.EX/,/^\.EE/{/^\.E[XE]/d;p}' |
        awk '/^int main/ { found = 1 } { print } found && /^}/ { exit }' |
        sed 's/\\e/\\/g; s/\\-/-/g' >"$work/host.c"
    grep -q '^int main' "$work/host.c" || fail "no example host in bolvi(3)"
    "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -I"$src/include" -o "$work/host" "$work/host.c" "$library" ||
        fail "the example host of bolvi(3) does not build:
$(cat "$work/host.c")"
fi

for page in bolvi bolvi-settings; do
    warnings=$(groff -ww -man -z "$src/man/man1/$page.1" 2>&1) || fail "groff failed on $page.1: $warnings"
    [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
    lexgrog "$src/man/man1/$page.1" >/dev/null || fail "lexgrog can't read the NAME section of $page.1"
done
echo "the manual pages are clean"
