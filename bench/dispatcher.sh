#!/usr/bin/env bash
# The dispatcher's cost per command in the headless shell.
set -euo pipefail
build=${1:?usage: bench/dispatcher.sh BUILD_FOLDER}
ninja -C "$build" dispatcher_bench >/dev/null
"$build/dispatcher_bench"
