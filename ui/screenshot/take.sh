#!/usr/bin/env bash
# Screenshots the frame in headless Chromium against the mocked shell.
# Usage: screenshot/take.sh [output.png] [query, e.g. "section=showcase" or "signed-out"]
# SCREENSHOT_SIZE=1280,2400 takes a taller window.
set -euo pipefail
ui=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/ui-frame.png}
query=${2:-}
port=${SCREENSHOT_PORT:-4178}
build=$(mktemp -d)
profile=$(mktemp -d)
cd "$ui"

vite="$ui/node_modules/.bin/vite"
"$vite" build --config screenshot/vite.config.ts --outDir "$build" --emptyOutDir --logLevel warn
# Started directly, not through npx, so that $! is the server itself and the trap ends it.
"$vite" preview --config screenshot/vite.config.ts --outDir "$build" --port "$port" >/dev/null 2>&1 &
preview=$!
trap 'kill "$preview" 2>/dev/null; rm -rf "$build" "$profile"' EXIT

url="http://127.0.0.1:$port/screenshot/index.html${query:+?$query}"
for _ in $(seq 1 50); do
  curl -sf -o /dev/null "$url" && break
  sleep 0.2
done

rm -f "$out"
chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
  --no-first-run --user-data-dir="$profile" --hide-scrollbars --virtual-time-budget=3000 \
  --screenshot="$out" --window-size="${SCREENSHOT_SIZE:-1280,860}" "$url" 2>"$profile/chromium.log" ||
  { cat "$profile/chromium.log" >&2; exit 1; }
[ -s "$out" ] || { cat "$profile/chromium.log" >&2; echo "no screenshot was written" >&2; exit 1; }
echo "screenshot written to $out"
