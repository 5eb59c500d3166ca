#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the example hosts against the tree install_tree_test.sh installed: the
# C host built there with pkg-config, and the Python host on the installed
# bolvi module.
# They run in a private mount namespace in which the system autostart
# directories are empty, so that the listing is exactly the test's own.
#
# example_hosts_test.sh SOURCE WORK BINDIR LIBDIR PYTHON CC SANITIZE PYDIR
set -eu
src=$1 work=$2 bindir=$3 libdir=$4 python=$5 cc=$6 sanitize=$7 pydir=$8

fail() { echo "FAIL: $*" >&2; exit 1; }
same() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }
skip() { echo "SKIP: $*"; exit 77; }

# Root gets a mount namespace of its own; an ordinary user gets one inside a
# user namespace of its own, as root there (mapped to itself outside).
if [ -z "${BOLVI_HOSTS_PRIVATE:-}" ]; then
    ns="--mount --propagation private"
    [ "$(id -u)" = 0 ] || ns="--user --map-root-user $ns"
    # shellcheck disable=SC2086
    unshare $ns true 2>/dev/null || skip "no private mount namespace here (unshare $ns failed)"
    # shellcheck disable=SC2086
    BOLVI_HOSTS_PRIVATE=1 exec unshare $ns sh "$0" "$@"
fi

# In our own mount namespace: hide the machine's entries under empty tmpfs.
for dir in /etc/xdg/autostart /etc/autostart; do
    [ -d "$dir" ] || continue
    mount -t tmpfs -o size=1m,mode=0755 bolvi-test "$dir" || fail "mount over $dir"
    same "$(stat -f -c %T "$dir")" "tmpfs" "file system on $dir"
    same "$(ls -A "$dir")" "" "contents of $dir"
done

prefix=$work/prefix
lib=$prefix/$libdir
cfg=$work/hosts-config
rm -rf "$cfg"
mkdir -p "$cfg/autostart"
printf '[Desktop Entry]\nName=Alpha\nExec=alpha --daemon\n' >"$cfg/autostart/alpha.desktop"
export XDG_CONFIG_HOME="$cfg"
unset LD_LIBRARY_PATH || true

# The library is named for the tool too, for trees installed without RUNPATH.
bolvi() { LD_LIBRARY_PATH="$lib" "$prefix/$bindir/bolvi" "$@"; }
json=$(bolvi list --json=library)
id=$(printf '%s' "$json" | sed -n 's/^\[{"id":"\(xdg:[0-9a-f]\{16\}\)".*/\1/p')
[ -n "$id" ] || fail "no id in $json"
listing() {
    printf '[{"id":"%s","source":"xdg","name":"Alpha","command":"alpha --daemon","enabled":%s}]' "$id" "$1"
}
same "$json" "$(listing true)" "bolvi list --json=library"

# The C host.
c_host() { LD_LIBRARY_PATH="$lib" "$work/c-host/list_entries" "$@"; }
same "$(c_host)" "$(listing true)" "C host listing"
c_host "$id" off || fail "C host: switching off"
same "$(bolvi list --json=library)" "$(listing false)" "listing after the C host switched off"
err=$(c_host xdg:zz on 2>&1) && fail "C host: a bad id succeeded"
same "$err" "list_entries: xdg:zz: bad id format" "C host: message for a bad id"

# The Python host. Under the sanitizers the interpreter needs their run-time
# loaded first; its own leaks are not ours.
[ -n "$python" ] || skip "no python3 (the C host passed)"
if [ -n "$sanitize" ]; then
    preload=
    case ",$sanitize," in *,address,*) preload="$("$cc" -print-file-name=libasan.so)" ;; esac
    case ",$sanitize," in *,thread,*) preload="$preload $("$cc" -print-file-name=libtsan.so)" ;; esac
    case ",$sanitize," in *,undefined,*) preload="$preload $("$cc" -print-file-name=libubsan.so)" ;; esac
    export LD_PRELOAD="${preload# }" ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi
export PYTHONPATH="$prefix/$pydir" PYTHONDONTWRITEBYTECODE=1
unset BOLVI_LIBRARY || true
[ -f "$PYTHONPATH/bolvi/__init__.py" ] || fail "no bolvi module in $PYTHONPATH"

# The module itself, from the installed tree, the library found by its
# SONAME or named by BOLVI_LIBRARY.
entry="[Entry(id='$id', source='xdg', name='Alpha', command='alpha --daemon', enabled=False)]"
same "$(LD_LIBRARY_PATH="$lib" "$python" -c 'import bolvi; print(bolvi.entries())')" "$entry" "bolvi.entries() by SONAME"
same "$(BOLVI_LIBRARY="$lib/libbolvi.so.0" "$python" -c 'import bolvi; print(bolvi.entries())')" "$entry" \
    "bolvi.entries() with BOLVI_LIBRARY"

py_host() { "$python" "$src/examples/python/list_entries.py" "$@"; }
same "$(py_host --library "$lib/libbolvi.so.0")" "off  $id  Alpha" "Python host listing"
LD_LIBRARY_PATH="$lib" py_host "$id" on || fail "Python host: switching on by id"
same "$(bolvi list --json=library)" "$(listing true)" "listing after the Python host switched on"
same "$(LD_LIBRARY_PATH="$lib" py_host)" "on   $id  Alpha" "Python host listing by SONAME"
LD_LIBRARY_PATH="$lib" py_host Alpha off || fail "Python host: switching off by name"
same "$(bolvi list --json=library)" "$(listing false)" "listing after the Python host switched off by name"
err=$(BOLVI_LIBRARY="$lib/libbolvi.so.0" py_host xdg:zz on 2>&1) && fail "Python host: a bad id succeeded"
same "$err" "list_entries.py: xdg:zz: bad id format" "Python host: message for a bad id"
err=$(BOLVI_LIBRARY="$lib/libbolvi.so.0" py_host Beta on 2>&1) && fail "Python host: an unknown name succeeded"
same "$err" "list_entries.py: Beta: no entry has this id or name" "Python host: message for an unknown name"

# Two entries of one name: the host lists their ids and changes nothing.
printf '[Desktop Entry]\nName=Alpha\nExec=alpha --other\n' >"$cfg/autostart/alpha2.desktop"
before=$(bolvi list --json=library)
err=$(BOLVI_LIBRARY="$lib/libbolvi.so.0" py_host Alpha on 2>&1) && fail "Python host: a shared name succeeded"
case $err in
    "list_entries.py: Alpha: 2 entries have this name; give one of their ids:"*"$id  alpha --daemon"*) ;;
    *) fail "Python host: message for a shared name: $err" ;;
esac
same "$(bolvi list --json=library)" "$before" "listing after a refused shared name"
rm "$cfg/autostart/alpha2.desktop"

# --help, and a reader that goes away early: quiet, status 0.
py_host --help >"$work/help.txt" || fail "Python host: --help failed"
grep -q '^    list_entries.py \[--library PATH\]' "$work/help.txt" || fail "Python host: --help says no usage"
i=0
while [ $i -lt 1500 ]; do
    printf '[Desktop Entry]\nName=Many entries to fill a pipe, number %s\nExec=many\n' $i >"$cfg/autostart/many$i.desktop"
    i=$((i + 1))
done
status=$( { LD_LIBRARY_PATH="$lib" py_host 2>"$work/pipe.err"; echo $? >"$work/pipe.status"; } | head -n 1 >/dev/null; cat "$work/pipe.status")
same "$status" "0" "Python host: status when its reader goes away"
same "$(cat "$work/pipe.err")" "" "Python host: what it says when its reader goes away"
rm -f "$cfg"/autostart/many*.desktop

echo "both example hosts list and switch"
