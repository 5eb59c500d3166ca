#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks the tree: exactly the
# expected files, the library's SONAME links, a tool that finds the installed
# library, a pkg-config file and a CMake package that hosts build with. The
# C example host is built here (with pkg-config) and run by
# example_hosts_test.sh. The Python module goes into PYDIR of the prefix:
# with the rest when PYTHON is ON, else as its own component, installed
# here afterwards for the Python host.
#
# With SKIP_RPATH on (as distributions build it), the installed tool has no
# RUNPATH and finds the library through the loader's own path instead.
#
# install_tree_test.sh BUILD SOURCE WORK BINDIR LIBDIR INCLUDEDIR MANDIR CONFIG CC GENERATOR
#                      BASHCOMPDIR ZSHCOMPDIR FISHCOMPDIR SANITIZE SKIP_RPATH PYDIR PYTHON
#                      SETTINGS DATADIR
set -eu
build=$1 src=$2 work=$3 bindir=$4 libdir=$5 includedir=$6 mandir=$7 config=$8 cc=$9
shift 9
generator=$1 bashdir=$2 zshdir=$3 fishdir=$4 sanitize=${5:-} skip_rpath=${6:-OFF} pydir=$7 python_on=$8
settings_on=$9 datadir=${10}

fail() { echo "FAIL: $*" >&2; exit 1; }
same() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }

prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
san_flags=
[ -n "$sanitize" ] && san_flags="-fsanitize=$sanitize"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH || true

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

version=$(sed -n 's/^#define BOLVI_VERSION "\(.*\)"$/\1/p' "$src/include/bolvi.h")
major=${version%%.*}
[ -n "$version" ] || fail "no BOLVI_VERSION in the header"

# Exactly these files, nothing else.
lib=$prefix/$libdir
module_files="$pydir/bolvi/__init__.py
$pydir/bolvi/_library.py
$pydir/bolvi/py.typed"
case $python_on in
    ON|on|1|TRUE|true|YES|yes|Y|y) with_module=1 ;;
    *) with_module= ;;
esac
# The settings window: its launcher, its package and its desktop files.
settings_files=
case $settings_on in
    ON|on|1|TRUE|true|YES|yes|Y|y)
        settings_files="$bindir/bolvi-settings
$mandir/man1/bolvi-settings.1
$datadir/applications/org.example.BolviSettings.desktop
$datadir/metainfo/org.example.BolviSettings.metainfo.xml
$datadir/icons/hicolor/scalable/apps/org.example.BolviSettings.svg
$(cd "$src/settings" && find bolvi_settings -name '*.py' | sed "s|^|$datadir/bolvi-settings/|")" ;;
esac
expected=$( (cat <<END
$bindir/bolvi
$includedir/bolvi.h
$libdir/cmake/bolvi/bolviConfig.cmake
$libdir/cmake/bolvi/bolviConfigVersion.cmake
$libdir/cmake/bolvi/bolviTargets-$config.cmake
$libdir/cmake/bolvi/bolviTargets.cmake
$libdir/libbolvi.so
$libdir/libbolvi.so.$major
$libdir/libbolvi.so.$version
$libdir/pkgconfig/bolvi.pc
$mandir/man1/bolvi.1
$bashdir/bolvi
$zshdir/_bolvi
$fishdir/bolvi.fish
$mandir/man3/bolvi.3
$mandir/man3/bolvi_free_string.3
$mandir/man3/bolvi_last_error.3
$mandir/man3/bolvi_list.3
$mandir/man3/bolvi_set_enabled.3
END
[ -z "$with_module" ] || printf '%s\n' "$module_files"
[ -z "$settings_files" ] || printf '%s\n' "$settings_files") | LC_ALL=C sort)
got=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
same "$got" "$expected" "installed files"

# libbolvi.so -> libbolvi.so.MAJOR -> libbolvi.so.VERSION, whose SONAME is
# the middle one.
same "$(readlink "$lib/libbolvi.so")" "libbolvi.so.$major" "libbolvi.so link"
same "$(readlink "$lib/libbolvi.so.$major")" "libbolvi.so.$version" "libbolvi.so.$major link"
[ -f "$lib/libbolvi.so.$version" ] && [ ! -L "$lib/libbolvi.so.$version" ] || fail "libbolvi.so.$version is not a file"
readelf -d "$lib/libbolvi.so.$version" | grep -q "(SONAME).*\[libbolvi.so.$major\]" || fail "SONAME is not libbolvi.so.$major"
cmp -s "$prefix/$includedir/bolvi.h" "$src/include/bolvi.h" || fail "installed header differs"
cmp -s "$prefix/$mandir/man1/bolvi.1" "$src/man/man1/bolvi.1" || fail "installed manual page differs"
cmp -s "$prefix/$bashdir/bolvi" "$src/tools/completion/bolvi.bash" || fail "installed bash completion differs"
for page in "$src"/man/man3/*.3; do
    cmp -s "$prefix/$mandir/man3/${page##*/}" "$page" || fail "installed ${page##*/} differs"
done

# The settings window's launcher finds its package from where it is.
if [ -n "$settings_files" ]; then
    rel=$(sed -n 's|.*os.path.realpath(__file__)), "\([^"]*\)").*|\1|p' "$prefix/$bindir/bolvi-settings")
    [ -n "$rel" ] && [ -f "$prefix/$bindir/$rel/bolvi_settings/app.py" ] ||
        fail "bolvi-settings looks for its package in '$bindir/$rel', where it is not"
    for f in $(cd "$src/settings" && find bolvi_settings -name '*.py'); do
        cmp -s "$prefix/$datadir/bolvi-settings/$f" "$src/settings/$f" || fail "installed $f differs"
    done
fi

# The Python module: its own component when not installed with the rest.
if [ -z "$with_module" ]; then
    cmake --install "$build" --component python --prefix "$prefix" >>"$work/install.log" \
        || { cat "$work/install.log"; fail "cmake --install --component python"; }
fi
for f in $module_files; do
    cmp -s "$prefix/$f" "$src/python/${f#"$pydir"/}" || fail "installed module file $f differs or is missing"
done

# The installed tool runs with the installed library, found next to it
# through its RUNPATH, or through LD_LIBRARY_PATH when it has none.
case $skip_rpath in
ON | on | TRUE | true | YES | yes | 1)
    ! readelf -d "$prefix/$bindir/bolvi" | grep -Eq '\((RPATH|RUNPATH)\)' || fail "the installed tool has a RUNPATH"
    tool_env="LD_LIBRARY_PATH=$lib" ;;
*)
    # Exactly one element, the library's directory relative to the tool's.
    want="\$ORIGIN/$(realpath -m --relative-to="$prefix/$bindir" "$lib")"
    have=$(readelf -d "$prefix/$bindir/bolvi" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
    same "$have" "$want" "the installed tool's RUNPATH"
    tool_env= ;;
esac
same "$(env $tool_env "$prefix/$bindir/bolvi" --version)" "bolvi $version" "bolvi --version"
loaded=$(env $tool_env ldd "$prefix/$bindir/bolvi" | sed -n "s/^[[:space:]]*libbolvi\.so\.$major => \(.*\) (0x.*/\1/p")
same "$(realpath "$loaded")" "$(realpath "$lib/libbolvi.so.$version")" "library the installed tool loads"
! readelf -d "$prefix/$bindir/bolvi" | grep -q "$build" || fail "the installed tool still points into the build tree"

# The exported target carries neither the internals nor, in its interface,
# yyjson (the consumer below builds with yyjson out of reach).
! grep -q 'bolvi_core' "$lib"/cmake/bolvi/bolviTargets*.cmake || fail "bolviTargets names bolvi_core"
! grep -q 'INTERFACE_LINK_LIBRARIES' "$lib"/cmake/bolvi/bolviTargets*.cmake || fail "bolvi::bolvi has link interface"

# pkg-config, with only the prefix's own folder searched: the installed tree
# is enough, whether or not yyjson's development files are on the machine.
export PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_PATH=
same "$(pkg-config --modversion bolvi)" "$version" "pkg-config --modversion"
same "$(echo $(pkg-config --cflags bolvi))" "-I$prefix/$includedir" "pkg-config --cflags"
same "$(echo $(pkg-config --libs bolvi))" "-L$lib -lbolvi" "pkg-config --libs"

# The C example host, built with pkg-config against the prefix.
mkdir -p "$work/c-host"
make -s -f "$src/examples/c-host/Makefile" -C "$work/c-host" CC="$cc" \
    CFLAGS="-O1 -g -Wall -Wextra -Wpedantic -Werror $san_flags" LDFLAGS="$san_flags" \
    || fail "building examples/c-host with pkg-config"
[ -x "$work/c-host/list_entries" ] || fail "no examples/c-host program"
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR

# The same as the README has it: the prefix's folder given on make's
# command line, nothing in the environment.
mkdir -p "$work/c-host-readme"
make -s -f "$src/examples/c-host/Makefile" -C "$work/c-host-readme" CC="$cc" \
    CFLAGS="-O1 -g -Wall -Wextra -Wpedantic -Werror $san_flags" LDFLAGS="$san_flags" \
    PKG_CONFIG_PATH="$lib/pkgconfig" || fail "building examples/c-host as the README says"
[ -x "$work/c-host-readme/list_entries" ] || fail "no examples/c-host program built as the README says"

# A CMake host with find_package(bolvi), yyjson out of reach: the package
# must not need it. A newer major version than the installed one is refused.
consumer() {
    rm -rf "$work/consumer"
    cmake -S "$src/tests/tools/consumer" -B "$work/consumer" -G "$generator" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_DISABLE_FIND_PACKAGE_yyjson=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
        -DCMAKE_C_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" \
        -DBOLVI_WANT="$1" >"$work/consumer.log" 2>&1
}
consumer "$major.0" || { cat "$work/consumer.log"; fail "find_package(bolvi $major.0)"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "building the find_package consumer"; }
same "$("$work/consumer/consumer")" "ok" "the find_package consumer"
! consumer "$((major + 1)).0" || fail "find_package(bolvi $((major + 1)).0) accepted version $version"

# bash-completion's own loader finds the installed script, when it is there.
loader=/usr/share/bash-completion/bash_completion
datadir=${bashdir%/bash-completion/completions}
if [ "$datadir" = "$bashdir" ]; then
    echo "skipped: $bashdir is no bash-completion/completions directory of a data directory"
elif [ -r "$loader" ] && command -v bash >/dev/null 2>&1; then
    found=$(XDG_DATA_DIRS="$prefix/$datadir" bash -c ". '$loader'; _completion_loader bolvi; complete -p bolvi" 2>&1) ||
        fail "bash-completion does not load the installed script: $found"
    same "$found" "complete -F _bolvi bolvi" "the completion bash-completion loads"
else
    echo "skipped: bash-completion's loader is not installed, so it was not tried on the installed script"
fi

# The README's per-user install of the module, as written: into the user's
# own base, where Python's user site (which `import` searches) is.
if command -v python3 >/dev/null 2>&1 &&
    [ "$(HOME="$work/home" python3 -c 'import site; print(site.ENABLE_USER_SITE)')" = True ]; then
    mkdir -p "$work/home"
    HOME="$work/home" cmake --install "$build" --component python --prefix "$work/home/.local" \
        >>"$work/install.log" || { cat "$work/install.log"; fail "cmake --install --component python into ~/.local"; }
    where=$(cd "$work" && env -u PYTHONPATH HOME="$work/home" BOLVI_LIBRARY="$lib/libbolvi.so.$major" \
        python3 -c 'import bolvi; print(bolvi.__file__)') || fail "the module installed into ~/.local does not import"
    case $where in
    "$work/home/.local/"*) ;;
    *) fail "import bolvi found $where, not the module installed into ~/.local" ;;
    esac
else
    echo "skipped: no python3 with a user site here, so the per-user install of the module was not tried"
fi

echo "installed tree in $prefix is complete"
