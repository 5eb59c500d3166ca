#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer, into a directory (default: build-fuzz). The
# library sources they need are compiled straight in, since the main build's
# objects come from another compiler with other flags.
#
#   tests/fuzz/build.sh [OUT_DIR]          (FUZZ_CXX picks the compiler)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$src/build-fuzz}
cxx=${FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "build.sh: $cxx not found; the fuzz targets need clang with libFuzzer" >&2
    exit 1
fi
mkdir -p "$out"
flags="-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -fno-exceptions -fno-rtti -D_GNU_SOURCE -Wall -Wextra -Wpedantic -I$src/src -I$src/include"
library="$src/src/catalogue/desktop_file.cpp $src/src/util/fileio.cpp
         $src/src/util/buf.cpp $src/src/util/utf8.cpp"
for target in desktop_read rewrite set_keys; do
    # shellcheck disable=SC2086
    "$cxx" $flags -o "$out/fuzz_$target" "$src/tests/fuzz/fuzz_$target.cpp" $library
done
echo "build.sh: built $out/fuzz_desktop_read, $out/fuzz_rewrite and $out/fuzz_set_keys"
