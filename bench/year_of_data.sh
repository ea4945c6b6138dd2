#!/usr/bin/env bash
# A year of data: stores of 1,000, 10,000 and 100,000 prospects seeded through the engine's own
# store functions (30 % analysed, 10 % with a demo and its picture, 20 % with notes, 5 % with a
# deal); app-data's median time and reply size on each; then the Showcase and the Dashboard
# opened in the real window (Xvfb, as the end-to-end tests drive it) with the 10,000 store: the
# time to their first content, a command's wait meanwhile, and the web process's memory.
# $1: the build folder that holds screens_window_bench (./x bench passes build/bench).
# YEAR_BENCH_COUNTS ("1000 10000 100000"), YEAR_BENCH_RUNS (7), YEAR_BENCH_WINDOW_COUNT (10000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$root/.tools/node/bin:$PATH"
build=${1:-$root/build/bench}
counts=${YEAR_BENCH_COUNTS:-1000 10000 100000}
runs=${YEAR_BENCH_RUNS:-7}
window_count=${YEAR_BENCH_WINDOW_COUNT:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One screenshot-sized picture, linked into every demo folder.
convert -seed 7 -size 1280x800 plasma:fractal -quality 85 "$work/preview.jpg"
# shellcheck disable=SC2086
node --experimental-strip-types --no-warnings=ExperimentalWarning "$root/bench/year_of_data.mts" \
  "$root" "$work" "$work/preview.jpg" "$runs" $counts

if [ -f "$work/store-$window_count.sqlite" ] && [ -x "$build/screens_window_bench" ]; then
  echo
  ZANDREL_BENCH_STORE="$work/store-$window_count.sqlite" "$build/screens_window_bench" --gtest_brief=1
fi
