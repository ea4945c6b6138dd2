#!/usr/bin/env bash
# Round trips of the page-side interface in the real application: the page calls
# window.__ZANDREL__.invoke and waits for the answer, through the WebKit script
# message channel, admission, the core and back. Prints the median, 95th
# percentile and rate for one call at a time and for a burst of calls in
# flight together, for a platform command ("plugin:app|version") and an own
# synchronous command ("app_paths"); then the same loop over a bare WebKitGTK
# window whose message handler only echoes (webkit_echo_floor: the floor on
# this engine) and the ratio of the medians. Runs on a private Xvfb and D-Bus
# session; the driver and the application listen on 127.0.0.1 only.
# $1: the build folder holding `Zandrel/zandrel` and `webkit_echo_floor` (default
# build/bench; the floor needs cmake/bench_gtk.cmake in the build).
# INVOKE_BENCH_CALLS (10000), INVOKE_BENCH_BURST (200), INVOKE_BENCH_BLOCK (100).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
app="$build/Zandrel/zandrel"
floor="$build/webkit_echo_floor"
calls=${INVOKE_BENCH_CALLS:-10000}
burst=${INVOKE_BENCH_BURST:-200}
block=${INVOKE_BENCH_BLOCK:-100}
[ -x "$app" ] || { echo "invoke_roundtrip: $app is missing (build the zandrel target)" >&2; exit 1; }
[ -x "$floor" ] || { echo "invoke_roundtrip: $floor is missing (build the webkit_echo_floor target)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"

# A port on 127.0.0.1 where nothing answers.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
bus=$(head -n1 "$work/bus")

inspector=$(free_port)
driver=$(free_port)
env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/.local/share" \
  DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
  WEBKIT_INSPECTOR_SERVER="127.0.0.1:$inspector" "$app" --automation >"$work/app.log" 2>&1 &
pids+=($!)
env -i PATH="$PATH" HOME="$work/home" DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
  WebKitWebDriver --port="$driver" --host=local --target="127.0.0.1:$inspector" >"$work/driver.log" 2>&1 &
pids+=($!)

wd() { curl -s --noproxy '*' -X "$1" "http://127.0.0.1:$driver$2" -H 'Content-Type: application/json' ${3:+-d "$3"}; }
session=""
for _ in $(seq 300); do
  session=$(wd POST /session '{"capabilities":{}}' | jq -r '.value.sessionId // empty' 2>/dev/null || true)
  [ -n "$session" ] && break
  sleep 0.1
done
[ -n "$session" ] || { echo "invoke_roundtrip: no WebDriver session; see the application's log:" >&2; cat "$work/app.log" >&2; exit 1; }
for _ in $(seq 300); do
  [ "$(wd POST "/session/$session/execute/sync" '{"script":"return typeof window.__ZANDREL__","args":[]}' | jq -r .value)" = object ] && break
  sleep 0.1
done
wd POST "/session/$session/timeouts" '{"script":600000}' >/dev/null

# The measuring runs in the page: performance.now() around each call.
read -r -d '' script <<'JS' || true
const [command, calls, burst, block, done] = arguments;
const invoke = window.__ZANDREL__.invoke;
const stats = (times, total) => {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { mean_ms: total / times.length, median_ms: at(0.5), p95_ms: at(0.95), per_second: (times.length * 1000) / total };
};
(async () => {
  for (let i = 0; i < 50; i++) await invoke(command);  // warm-up
  const one = [];
  const blocks = [];
  let start = performance.now();
  let blockStart = start;
  for (let i = 0; i < calls; i++) {
    const t = performance.now();
    await invoke(command);
    one.push(performance.now() - t);
    if ((i + 1) % block === 0) {
      const now = performance.now();
      blocks.push((now - blockStart) / block);
      blockStart = now;
    }
  }
  const sequential = stats(one, performance.now() - start);
  sequential.block_median_ms = [...blocks].sort((a, b) => a - b)[Math.floor(blocks.length / 2)];
  const together = [];
  start = performance.now();
  await Promise.all(Array.from({ length: burst }, () => {
    const t = performance.now();
    return invoke(command).then(() => together.push(performance.now() - t));
  }));
  done({ sequential, burst: stats(together, performance.now() - start) });
})().catch((error) => done({ error: String(error) }));
JS

row() {
  jq -r --arg c "$1" --arg m "$2" \
    '.[$m] | [$c, $m, ((.mean_ms*1000|round)/1000), ((.median_ms*1000|round)/1000), ((.p95_ms*1000|round)/1000), (.per_second|round)] | @tsv' <<<"$3" |
    awk -F'\t' '{ printf "%-22s %-12s %10s %10s %10s %12s\n", $1, $2, $3, $4, $5, $6 }'
}

printf '%-22s %-12s %10s %10s %10s %12s\n' command mode mean_ms median_ms p95_ms calls_per_s
declare -A medians
for command in "plugin:app|version" app_paths; do
  body=$(jq -n --arg s "$script" --arg c "$command" --argjson n "$calls" --argjson b "$burst" --argjson k "$block" \
    '{script:$s,args:[$c,$n,$b,$k]}')
  result=$(wd POST "/session/$session/execute/async" "$body" | jq -c .value)
  if [ "$(jq -r '.error // empty' <<<"$result")" != "" ]; then echo "invoke_roundtrip: $command: $result" >&2; exit 1; fi
  for mode in sequential burst; do row "$command" "$mode" "$result"; done
  medians[$command]=$(jq -r .sequential.block_median_ms <<<"$result")
done

# The floor: the same loop in a bare WebKitGTK window on the same desktop.
floor_result=$(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$display" \
  DBUS_SESSION_BUS_ADDRESS="$bus" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
  "$floor" "$calls" "$burst" "$block" 2>"$work/floor.log") ||
  { echo "invoke_roundtrip: the floor failed: $floor_result" >&2; cat "$work/floor.log" >&2; exit 1; }
for mode in sequential burst; do row "bare WebKit echo" "$mode" "$floor_result"; done
floor_median=$(jq -r .sequential.block_median_ms <<<"$floor_result")

echo
echo "median round trip of $calls sequential calls (median over blocks of $block calls, each block's mean):"
printf '%-22s %12s %12s %8s\n' command median_ms floor_ms ratio
for command in "plugin:app|version" app_paths; do
  awk -v c="$command" -v m="${medians[$command]}" -v f="$floor_median" \
    'BEGIN { printf "%-22s %12.2f %12.2f %8s\n", c, m, f, (f > 0 ? sprintf("%.2f", m / f) : "n/a") }'
done
echo "($calls calls one at a time, then $burst in flight together, per command; the page's clock is coarse"
echo " (1 ms steps here), so per-call medians read 0 or 1: mean_ms, from the total time, and the block"
echo " medians are the finer figures for one call at a time)"
