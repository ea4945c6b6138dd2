#!/usr/bin/env bash
# Time from a reload to the rendered Pipeline with 10, 1,000 and 10,000 prospects in the
# store (each with a demo, a rebuild plan and three notes), split where the time goes:
# the engine's app-data run (with its own phases measured in process: Node's start, the
# store's queries and the JSON text) and, in headless Chromium, the page's parse of that
# reply and the Pipeline's first render and layout. The command round trip that carries
# the reply is measured by invoke_roundtrip.sh. $1 (the build folder) is not needed.
# PIPELINE_BENCH_COUNTS ("10 1000 10000"), PIPELINE_BENCH_RUNS (11).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$root/.tools/node/bin:$PATH"
counts=${PIPELINE_BENCH_COUNTS:-10 1000 10000}
runs=${PIPELINE_BENCH_RUNS:-11}
port=${PIPELINE_BENCH_PORT:-4179}

# Headless Chromium renders the page side, once installed.
if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q 'install ok installed'; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
work=$(mktemp -d)
preview=""
trap '[ -n "$preview" ] && kill "$preview" 2>/dev/null; rm -rf "$work"' EXIT

page="$work/page"
(cd "$root/ui" && node_modules/.bin/vite build --config bench/vite.config.ts --outDir "$page" --emptyOutDir --logLevel warn)

# shellcheck disable=SC2086
node --experimental-strip-types --no-warnings=ExperimentalWarning "$root/bench/pipeline_reload.mts" \
  "$root" "$work" "$page" "$runs" $counts

(cd "$root/ui" && exec node_modules/.bin/vite preview --config bench/vite.config.ts --outDir "$page" --port "$port") >/dev/null 2>&1 &
preview=$!
for _ in $(seq 1 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/bench/pipeline-render.html" && break; sleep 0.2; done

for count in $counts; do
  chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
    --no-first-run --user-data-dir="$work/profile-$count" --dump-dom \
    "http://127.0.0.1:$port/bench/pipeline-render.html?reply=/reply-$count.json" 2>/dev/null |
    sed -n 's:.*<pre id="result">\(.*\)</pre>.*:\1:p' >"$work/page-$count.json"
done

node --experimental-strip-types --no-warnings=ExperimentalWarning "$root/bench/pipeline_reload.mts" --report "$work" $counts
