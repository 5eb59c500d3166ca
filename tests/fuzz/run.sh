#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the fuzz targets and runs each for a bounded time, starting from the
# saved seeds, the test fixtures and (when present) the corpus of real
# desktop files. New inputs go to OUT_DIR/corpus, never into the tree; an
# input that fails a check is saved as OUT_DIR/crash-* and stops the run.
#
#   tests/fuzz/run.sh [SECONDS [OUT_DIR]]      (defaults: 60, build-fuzz)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
out=${2:-$src/build-fuzz}
corpus=${BOLVI_CORPUS_DIR:-$src/../shared/corpus/files}
"$src/tests/fuzz/build.sh" "$out"

for target in desktop_read rewrite set_keys; do
    seeds="$src/tests/fuzz/seeds/${target#desktop_}"
    # Setting keys starts from the rewrite's inputs.
    [ "$target" = set_keys ] && seeds="$src/tests/fuzz/seeds/rewrite"
    mkdir -p "$out/corpus/$target"
    set -- "$out/corpus/$target" "$seeds" "$src/tests/fixtures"
    if [ -d "$corpus" ]; then set -- "$@" "$corpus"; fi
    echo "run.sh: fuzzing $target for $seconds s"
    "$out/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/crash-$target-" "$@"
done
