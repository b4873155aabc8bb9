#!/usr/bin/env bash
# Builds the tests' configuration as a build without the compiler cache lays it out (a cold CI run):
# the libraries' batches twice as large (the screens' four times), and the test classes in the files
# of tests/CMakeLists.txt's table, several folders to a file. A helper defined under the same name in
# two sources of one batch or file fails only there, and the everyday build, whose batches are
# smaller, never shows it.
# The compiles still go through the cache when there is one, so that a second check is quick.
# Usage: scripts/check-cold-batches.sh [build folder, default build/cold-batches] [jobs, default 4]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/cold-batches}"
jobs="${2:-4}"
cmake --preset test -B "$dir" -DTUVANE_CACHE_STABLE_BATCHES=OFF >/dev/null
if cmake --build "$dir" -j "$jobs"; then
    echo "check-cold-batches: the batches without the cache build"
else
    echo "check-cold-batches: the batches without the cache do not build (see above)" >&2
    exit 1
fi
