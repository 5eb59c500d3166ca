#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the Debian symbols file of libbolvi0 made from the linker's version
# script: every global name of each version node, with the version the
# node's "since" comment gives. debian/libbolvi0.symbols is its output, and a
# test keeps the two equal.
#
# symbols-from-map.sh [MAP] [SONAME-MAJOR]
set -eu
map=${1:-$(dirname "$0")/../cmake/bolvi.map}
major=${2:-0}

echo "# SPDX-License-Identifier: MIT"
echo "# Made by scripts/symbols-from-map.sh from cmake/bolvi.map: edit those."
echo "libbolvi.so.$major libbolvi$major #MINVER#"
echo "* Build-Depends-Package: libbolvi-dev"
awk '
    /^[A-Za-z_][A-Za-z0-9_.]* *\{/ {
        node = $1
        since = ""
        if (match($0, /since [0-9][0-9.]*/))
            since = substr($0, RSTART + 6, RLENGTH - 6)
        if (since == "") {
            print "version node " node " has no since comment" > "/dev/stderr"
            exit 1
        }
        lines[++n] = node "@" node " " since
        global = 0
        next
    }
    /global:/ { global = 1; next }
    /local:/ { global = 0; next }
    global && /^[ \t]*[A-Za-z_][A-Za-z0-9_]*;/ {
        name = $1
        sub(/;.*/, "", name)
        lines[++n] = name "@" node " " since
    }
    END {
        for (i = 1; i <= n; i++)
            print " " lines[i] | "LC_ALL=C sort"
    }
' "$map"
