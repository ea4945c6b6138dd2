#!/usr/bin/env bash
# How long start-up takes to salvage damaged build journals of 50 KB to 1 MB.
set -euo pipefail
build=${1:?usage: bench/journal_salvage.sh BUILD_FOLDER}
ninja -C "$build" journal_salvage_bench >/dev/null
"$build/journal_salvage_bench"
