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
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
const [root, work, runsText] = process.argv.slice(2);
const { openStore, transaction } = await import(join(root, 'scripts/store/open.mts'));
const { insertProspect } = await import(join(root, 'scripts/store/prospects.mts'));
const { insertDemo } = await import(join(root, 'scripts/store/demos.mts'));
const { insertNote } = await import(join(root, 'scripts/store/notes.mts'));
const { insertAnalysis } = await import(join(root, 'scripts/store/analyses.mts'));
const { scoreLead } = await import(join(root, 'scripts/scoring/lead.mts'));

const dbPath = join(work, 'zandrel.sqlite');
const store = openStore(dbPath);
const leadTypes = ['no_website', 'social_only', 'has_website', 'poor_website', 'broken_website'];
transaction(store, () => {
  for (let i = 0; i < 300; i++) {
    const now = new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toISOString();
    const website = i % 5 >= 2 ? `https://shop${i}.example` : null;
    const facts = { detectedWebsite: website, socialUrl: i % 5 === 1 ? 'https://facebook.com/x' : null, siteOutcome: null,
      phone: '0113 496 0000', email: null, rating: 4.5, reviewCount: 40, businessStatus: null, hasOpeningHours: true, source: 'osm', mapsUrl: null };
    const id = `p_${randomUUID()}`;
    insertProspect(store, {
      id, name: `Business ${i}`, city: 'Testville', province: 'Test County', countryCode: 'GB', industry: 'barbers',
      status: ['new', 'qualified', 'demo_built', 'contacted', 'won'][i % 5], leadType: leadTypes[i % 5],
      websiteQuality: website ? 'poor' : null, websiteCheckedAt: website ? now : null, websiteCheckNote: website ? 'Dated.' : null,
      siteOutcome: null, gradeRequestedAt: null, buildRequestedAt: null, contactedAt: null, wonAt: null,
      ...scoreLead(facts), dealAmount: i % 3 === 0 ? 500 : null, monthlyRecurringAmount: i % 6 === 0 ? 40 : null,
      phone: facts.phone, email: null, address: `${i} High Street`, socialUrl: facts.socialUrl, detectedWebsite: website,
      source: 'osm', sourceId: `node/${i}`, mapsUrl: null, rating: 4.5, reviewCount: 40, businessStatus: null,
      hasOpeningHours: true, latitude: 53.8, longitude: -1.55, createdAt: now, updatedAt: now,
    });
    insertDemo(store, { id: `demo_${randomUUID()}`, prospectId: id, name: `Business ${i}`, slug: `business-${i}`,
      staticPath: join(work, 'sites', `business-${i}`), previewImagePath: join(work, 'sites', `business-${i}`, 'images/preview.jpg'),
      projectType: website ? 'rebuild' : 'new', type: null, location: 'Testville', builtAt: now, deployedUrl: null }, now);
    insertAnalysis(store, { id: `analysis_${randomUUID()}`, prospectId: id, createdAt: now, suggestedPriceMin: 600,
      suggestedPriceMax: 900, existingPageCount: 4, demoPageCount: 6, rebuildTier: 'premium', summary: 'A rebuild plan. '.repeat(10) });
    for (let n = 0; n < 3; n++) insertNote(store, id, `Note ${n} about business ${i}.`, now);
  }
});
store.close();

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
