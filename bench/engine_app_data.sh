#!/usr/bin/env bash
# Median wall time of the data engine's app-data over 300 prospects with demos, analyses and
# notes, beside the median start of the same Node doing nothing (the floor), and their ratio.
# $1 (the build folder) is not needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$root/.tools/node/bin:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${ENGINE_BENCH_RUNS:-21}

cat >"$work/bench.mts" <<'NODE'
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
const [root, work, runsText] = process.argv.slice(2);
const { seedStore } = await import(join(root, 'bench/seed_store.mts'));

const dbPath = join(work, 'zandrel.sqlite');
await seedStore(root, dbPath, join(work, 'sites'), 300);

function median(command: string[], env: NodeJS.ProcessEnv, runs: number): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = process.hrtime.bigint();
    const result = spawnSync(process.execPath, command, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
    if (result.status !== 0) throw new Error(`${command.join(' ')} failed: ${result.stderr}`);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const runs = Number(runsText);
const env = { ...process.env, ZANDREL_DB_PATH: dbPath };
const check = spawnSync(process.execPath, ['--experimental-strip-types', 'scripts/prospects.mts', 'app-data', '--limit', '300'], { cwd: root, env, maxBuffer: 64 << 20 });
const data = JSON.parse(String(check.stdout));
const engine = median(['--experimental-strip-types', 'scripts/prospects.mts', 'app-data', '--limit', '300'], env, runs);
const floor = median(['-e', '0'], env, runs);
console.log(`engine app-data --limit 300 (${data.prospects.length} prospects, ${data.demos.length} demos, ${data.siteAnalyses.length} analyses, ${check.stdout.length} bytes), ${runs} runs`);
console.log(`  app-data median: ${engine.toFixed(1)} ms`);
console.log(`  node -e 0 median: ${floor.toFixed(1)} ms`);
console.log(`  ratio: ${(engine / floor).toFixed(2)}x`);
NODE

node --experimental-strip-types --no-warnings=ExperimentalWarning "$work/bench.mts" "$root" "$work" "$runs"
