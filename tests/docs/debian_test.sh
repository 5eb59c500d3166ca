#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian packaging follows the tree: debian/changelog's newest version is
# the header's, and debian/libbolvi0.symbols is what
# scripts/symbols-from-map.sh makes of the version script and names exactly
# the versioned names the built library exports.
#
# debian_test.sh SOURCE LIBRARY
set -eu
src=$1 lib=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^#define BOLVI_VERSION "\(.*\)"$/\1/p' "$src/include/bolvi.h")
newest=$(sed -n '1s/^libbolvi (\([^)-]*\)[^)]*).*/\1/p' "$src/debian/changelog")
[ -n "$version" ] && [ "$newest" = "$version" ] ||
    fail "debian/changelog's newest version '$newest' is not the header's '$version'"

made=$(sh "$src/scripts/symbols-from-map.sh" "$src/cmake/bolvi.map")
[ "$made" = "$(cat "$src/debian/libbolvi0.symbols")" ] ||
    fail "debian/libbolvi0.symbols is stale: run scripts/symbols-from-map.sh > debian/libbolvi0.symbols"

listed=$(echo "$made" | sed -n 's/^ \([^ ]*\) .*/\1/p' | LC_ALL=C sort)
# A version node shows as its bare name, defined absolutely.
exported=$(nm -D --defined-only "$lib" | awk '$2 == "A" && $3 !~ /@/ { $3 = $3 "@" $3 } { print $3 }' | sed 's/@@/@/' | LC_ALL=C sort)
[ "$listed" = "$exported" ] || fail "the library exports
$exported
but the symbols file lists
$listed"
echo "debian/ matches the header, the version script and the library"
