#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a fresh clone of the committed tree in a
# temporary directory, as the calling user and, with --user NAME, once more
# as that ordinary user; runs lintian on each build, failing on any error,
# warning or pedantic tag; with --autopkgtest (as root) runs debian/tests
# against the built packages with autopkgtest's null runner, then purges
# them and checks that nothing of them is left (the Python module's
# byte-code included). The two builds are compared: every package must
# hold the same files with the same bytes (a reproducible build).
#
# The builds see only the system's own programs (PATH=/usr/sbin:/usr/bin:
# /sbin:/bin), as a distribution's build does: a python3 of the caller's own
# in front of the system's would build the Python module without the
# system's build tools.
#
# Skips, saying why, when dpkg-buildpackage, debhelper or lintian is absent
# (./scripts/install-deps.sh --packaging installs them).
#
# check-packaging.sh [--user NAME] [--autopkgtest]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

user= autopkgtest=0
while [ $# -gt 0 ]; do
    case $1 in
    --user) user=$2; shift 2 ;;
    --autopkgtest) autopkgtest=1; shift ;;
    *) echo "usage: $0 [--user NAME] [--autopkgtest]" >&2; exit 2 ;;
    esac
done

skip() { echo "check-packaging: SKIP: $*"; exit 0; }
fail() { echo "check-packaging: FAIL: $*" >&2; exit 1; }
for tool in dpkg-buildpackage dh lintian git; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed, so the Debian packages are not built or checked"
done
dpkg-checkbuilddeps "$repo/debian/control" || skip "the build dependencies above are missing"

# The real desktop files the tests read, where the checkout has them.
corpus=$(cd "$repo/.." && pwd)/shared/corpus/files
[ -d "$corpus" ] && export BOLVI_CORPUS_DIR="$corpus"

build_path=/usr/sbin:/usr/bin:/sbin:/bin
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# build DIR [USER]: clone, build the binary packages, run lintian.
build() {
    local dir=$1 as=${2:-} run=(env PATH="$build_path")
    mkdir -p "$dir"
    git clone -q --no-hardlinks "$repo" "$dir/libbolvi"
    if [ -n "$as" ]; then
        chown -R "$as:" "$dir"
        run=(setpriv --reuid="$as" --regid="$(id -g "$as")" --clear-groups --reset-env
             env HOME="$dir" PATH="$build_path" ${BOLVI_CORPUS_DIR:+BOLVI_CORPUS_DIR=$BOLVI_CORPUS_DIR})
    fi
    echo "check-packaging: dpkg-buildpackage -us -uc -b as ${as:-$(id -un)} in $dir"
    (cd "$dir/libbolvi" && "${run[@]}" dpkg-buildpackage -us -uc -b) >"$dir/build.log" 2>&1 ||
        { tail -n 60 "$dir/build.log"; fail "dpkg-buildpackage as ${as:-$(id -un)} (log above)"; }
    grep -E '^[0-9]+% tests passed|^[[:space:]]+[0-9]+ - .*\((Skipped|Not Run)\)' "$dir/build.log" || true
    local changes
    changes=$(ls "$dir"/*.changes)
    echo "check-packaging: lintian $(basename "$changes")"
    "${run[@]}" lintian --fail-on error,warning,pedantic --info --pedantic "$changes" ||
        fail "lintian reported errors, warnings or pedantic tags"
}

build "$work/root"
if [ -n "$user" ] && [ "$(id -u)" != 0 ]; then
    echo "check-packaging: SKIP: the build as $user needs root to hand it the clone"
elif [ -n "$user" ]; then
    id "$user" >/dev/null 2>&1 || fail "no user $user"
    build "$work/user" "$user"
    # Reproducible: the two builds, in two directories by two users, give
    # the same files with the same bytes in every package.
    for deb in "$work"/root/*.deb; do
        other=$work/user/${deb##*/}
        [ -f "$other" ] || fail "the build as $user made no ${deb##*/}"
        for side in root user; do
            mkdir -p "$work/unpacked/$side"
            rm -rf "${work:?}/unpacked/$side"/*
            dpkg-deb -x "$work/$side/${deb##*/}" "$work/unpacked/$side"
        done
        diff -r --no-dereference "$work/unpacked/root" "$work/unpacked/user" >"$work/reproducible.log" 2>&1 ||
            { cat "$work/reproducible.log"; fail "${deb##*/} differs between the builds in $work/root and $work/user"; }
        cmp -s <(dpkg-deb -c "$deb" | awk '{print $1, $3, $6}') <(dpkg-deb -c "$other" | awk '{print $1, $3, $6}') ||
            fail "${deb##*/} lists other files, modes or sizes in the two builds"
    done
    echo "check-packaging: the builds in two directories give the same packages, byte for byte inside"
fi

if [ "$autopkgtest" = 1 ]; then
    command -v autopkgtest >/dev/null 2>&1 || skip "autopkgtest is not installed (the packages built and are lintian-clean)"
    [ "$(id -u)" = 0 ] || skip "autopkgtest's null runner installs the packages: it needs root"
    packages=(libbolvi0 libbolvi-dev bolvi python3-bolvi bolvi-settings)
    for p in "${packages[@]}"; do
        ! dpkg-query -W "$p" >/dev/null 2>&1 || skip "$p is installed on this machine already; not replacing it"
    done
    trap 'apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    debs=()
    for p in "${packages[@]}"; do debs+=("$work"/root/${p}_*.deb); done
    echo "check-packaging: autopkgtest (null runner) on ${debs[*]##*/}"
    env PATH="$build_path" autopkgtest --output-dir "$work/autopkgtest" "$work/root/libbolvi/" "${debs[@]}" -- null ||
        fail "autopkgtest"
    # Imported once more as root, so that byte-code is written, then purged:
    # nothing of any package may be left.
    python3=/usr/bin/python3
    env -u PYTHONDONTWRITEBYTECODE "$python3" -c 'import bolvi' || fail "the installed module does not import"
    module_dir=$("$python3" -c 'import bolvi, os; print(os.path.dirname(bolvi.__file__))')
    [ -d "$module_dir/__pycache__" ] || fail "no byte-code in $module_dir/__pycache__ to be removed"
    apt-get purge -y -qq "${packages[@]}" >/dev/null || fail "purging the packages"
    left=$(ls -d "$module_dir" "$(dirname "$module_dir")"/bolvi-*.dist-info /usr/lib/*/libbolvi.so* \
        /usr/bin/bolvi /usr/bin/bolvi-settings /usr/share/bolvi-settings /usr/include/bolvi.h 2>/dev/null || true)
    [ -z "$left" ] || fail "left after the purge: $left"
    echo "check-packaging: the packages pass autopkgtest and leave nothing behind"
fi
echo "check-packaging: the packages build and are lintian-clean"
