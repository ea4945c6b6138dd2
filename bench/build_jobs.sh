#!/usr/bin/env bash
# Build Studio's job runner beside xargs -P 8 and the ideal, the one start of its 100 jobs, and the cost of one
# job status change with 100, 1,000 and 10,000 jobs in the journal.
set -euo pipefail
build=${1:?usage: bench/build_jobs.sh BUILD_FOLDER}
ninja -C "$build" build_jobs_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/build_jobs_bench" "$work"
