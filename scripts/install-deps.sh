#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what libbolvi needs to build and test, and nothing when all of it
# is already there. Uses sudo only when not run as root.
#
# yyjson always comes from a distribution package. Releases that ship
# libyyjson-dev get it by name; Debian 12 does not, so there the packages are
# taken from Debian's next release with apt under a private configuration
# (same mirror as the system's own sources, read from them), and the system's
# sources are left as they are.
#
# --packaging also installs what scripts/check-packaging.sh needs (debhelper,
# dh-python with pybuild's pyproject plugin, lintian, autopkgtest); where
# they can't be had it says so and goes on, and that check then skips.
set -euo pipefail

packaging=0
for arg in "$@"; do
    case $arg in
    --packaging) packaging=1 ;;
    *) echo "usage: $0 [--packaging]" >&2; exit 2 ;;
    esac
done

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

export DEBIAN_FRONTEND=noninteractive

# Package -> a file or command that shows it is present.
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd g++ || need+=(g++)
have_cmd cmake || need+=(cmake)
have_cmd make || need+=(make)
have_cmd pkg-config || need+=(pkg-config)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg libgmock-dev || need+=(libgmock-dev)
have_pkg libbenchmark-dev || need+=(libbenchmark-dev)
have_cmd strace || need+=(strace)
have_cmd valgrind || need+=(valgrind)
have_cmd clang++ || need+=(clang)
have_pkg libclang-rt-14-dev || have_pkg libclang-rt-dev || need+=(libclang-rt-dev)
have_cmd python3 || need+=(python3)
have_pkg python3-pytest || need+=(python3-pytest)
# The Python module's test of `pip install`, offline, in a virtual environment.
have_pkg python3-venv || need+=(python3-venv)
have_pkg libglib2.0-dev || need+=(libglib2.0-dev)
# The bolvi tool asks the session's systemd user manager (sd-bus, sd-journal).
have_pkg libsystemd-dev || need+=(libsystemd-dev)
# The start decisions are also held against the desktops' own readers:
# libqtxdg (LXQt), KConfig with KService (Plasma) and libxfce4util (XFCE).
have_pkg libqt5xdg-dev || need+=(libqt5xdg-dev)
have_pkg libkf5config-dev || need+=(libkf5config-dev)
have_pkg libkf5service-dev || need+=(libkf5service-dev)
have_pkg libxfce4util-dev || need+=(libxfce4util-dev)
# The entries bolvi add writes are checked with desktop-file-validate.
have_cmd desktop-file-validate || need+=(desktop-file-utils)
# The start decisions are held against systemd's XDG autostart generator.
have_file /usr/lib/systemd/user-generators/systemd-xdg-autostart-generator ||
    have_file /lib/systemd/user-generators/systemd-xdg-autostart-generator || need+=(systemd)
# Its tests ask a user manager on the user's bus too (dbus-daemon --session).
have_file /usr/bin/dbus-daemon || need+=(dbus-daemon)
# The settings window's test: GTK 4 and libadwaita through PyGObject, run
# under Xvfb, and the validators of its desktop file and AppStream metainfo.
have_pkg python3-gi || need+=(python3-gi)
have_pkg gir1.2-gtk-4.0 || need+=(gir1.2-gtk-4.0)
have_pkg gir1.2-adw-1 || need+=(gir1.2-adw-1)
have_cmd xvfb-run || need+=(xvfb)
have_cmd xauth || need+=(xauth)
have_cmd appstreamcli || need+=(appstream)
# What a screen reader reads of it, through the accessibility bus.
have_pkg at-spi2-core || need+=(at-spi2-core)
have_pkg gir1.2-atspi-2.0 || need+=(gir1.2-atspi-2.0)
have_cmd unshare || need+=(util-linux)
# The zsh and fish completion scripts are run in their own shells.
have_cmd zsh || need+=(zsh)
have_cmd fish || need+=(fish)
# bash-completion's loader, to find the installed bash completion.
have_file /usr/share/bash-completion/bash_completion || need+=(bash-completion)
have_cmd groff || need+=(groff-base)
have_cmd lexgrog || need+=(man-db)

yyjson_present() {
    have_pkg libyyjson-dev && return 0
    pkg-config --exists yyjson 2>/dev/null && return 0
    return 1
}

lists_empty() {
    ! ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1
}

updated=0
apt_update_once() {
    if [ "$updated" -eq 0 ]; then
        as_root apt-get update -qq
        updated=1
    fi
}

if [ "${#need[@]}" -gt 0 ] || ! yyjson_present; then
    if lists_empty; then apt_update_once; fi
fi

if [ "${#need[@]}" -gt 0 ]; then
    echo "install-deps: installing ${need[*]}"
    if ! as_root apt-get install -y -qq "${need[@]}"; then
        apt_update_once
        as_root apt-get install -y -qq "${need[@]}"
    fi
fi

# The first Debian mirror named in the system's apt sources (one-line or
# deb822 form), without any trailing slash.
system_mirror() {
    local m=""
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        m=$(awk 'tolower($1)=="uris:" { for (i = 2; i <= NF; i++) print $i }' \
                /etc/apt/sources.list.d/*.sources | grep -v -- '-security' | grep '/debian' | head -n 1 || true)
    fi
    if [ -z "$m" ] && [ -f /etc/apt/sources.list ]; then
        m=$(awk '$1=="deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; break } }' \
                /etc/apt/sources.list | grep -v -- '-security' | grep '/debian' | head -n 1 || true)
    fi
    printf '%s' "${m%/}"
}

next_release_yyjson() {
    local next=$1 mirror dir
    mirror=$(system_mirror)
    if [ -z "$mirror" ]; then
        echo "install-deps: no Debian mirror found in the apt sources; install libyyjson-dev by hand" >&2
        exit 1
    fi
    dir=$(mktemp -d)
    chmod 755 "$dir"
    trap 'rm -rf "$dir"' RETURN
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/debs" "$dir/parts" "$dir/prefs"
    cat >"$dir/next.sources" <<SRC
Types: deb
URIs: $mirror
Suites: $next
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    local opts=(
        -o "Dir::Etc::SourceList=$dir/next.sources"
        -o "Dir::Etc::SourceParts=$dir/parts"
        -o "Dir::Etc::Preferences=$dir/prefs/none"
        -o "Dir::Etc::PreferencesParts=$dir/prefs"
        -o "Dir::State::Lists=$dir/lists"
        -o "Dir::Cache=$dir/cache"
        -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
        -o "APT::Architecture=$(dpkg --print-architecture)"
        -o "Acquire::Languages=none"
    )
    echo "install-deps: fetching libyyjson0 and libyyjson-dev from Debian $next"
    apt-get "${opts[@]}" update -qq
    chmod 777 "$dir/debs"
    (cd "$dir/debs" && apt-get "${opts[@]}" download libyyjson0 libyyjson-dev)
    as_root dpkg -i "$dir"/debs/*.deb
}

if ! yyjson_present; then
    . /etc/os-release
    if apt-cache show libyyjson-dev >/dev/null 2>&1 || { apt_update_once; apt-cache show libyyjson-dev >/dev/null 2>&1; }; then
        echo "install-deps: installing libyyjson-dev"
        as_root apt-get install -y -qq libyyjson-dev
    elif [ "${ID:-}" = debian ] && [ "${VERSION_ID:-}" = 12 ]; then
        next_release_yyjson trixie
    else
        echo "install-deps: this release has no libyyjson-dev package; install yyjson (with its pkg-config or CMake files) by hand" >&2
        exit 1
    fi
fi

if [ "$packaging" = 1 ]; then
    pack=()
    have_cmd dpkg-buildpackage || pack+=(dpkg-dev)
    have_cmd dh || pack+=(debhelper)
    have_cmd lintian || pack+=(lintian)
    have_cmd autopkgtest || pack+=(autopkgtest)
    # The Python module's package: dh-python's pybuild over pyproject.toml.
    have_cmd dh_python3 || pack+=(dh-python)
    have_pkg pybuild-plugin-pyproject || pack+=(pybuild-plugin-pyproject)
    have_pkg python3-all || pack+=(python3-all)
    if [ "${#pack[@]}" -gt 0 ]; then
        echo "install-deps: installing ${pack[*]}"
        if ! as_root apt-get install -y -qq --no-install-recommends "${pack[@]}"; then
            apt_update_once || true
            as_root apt-get install -y -qq --no-install-recommends "${pack[@]}" ||
                echo "install-deps: could not install ${pack[*]}; the packaging check will skip" >&2
        fi
    fi
fi
