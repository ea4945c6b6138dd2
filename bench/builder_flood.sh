#!/usr/bin/env bash
# Build Studio's window while a stand-in builder prints 200,000 lines, one line of
# 100 MB and 50 MB of random bytes (bench/builder_flood.cpp): how soon after the
# builder's exit the screen shows the job's end, the slowest command round trip of
# the page meanwhile, and the peak memory of the application and its web process.
# $1: the build folder (default build/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
ninja -C "$build" builder_flood zandrel >/dev/null
"$build/builder_flood"
