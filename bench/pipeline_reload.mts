// The engine half of the Pipeline reload benchmark, and the report that joins both halves.
// Seeding and engine runs: pipeline_reload.mts ROOT WORK PAGE RUNS COUNT...
// Report:                  pipeline_reload.mts --report WORK COUNT...
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function timedRuns(runs: number, work: () => void): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = process.hrtime.bigint();
    work();
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  return median(times);
}

async function measureEngine(root: string, work: string, page: string, runs: number, count: number) {
  const { seedStore } = await import(join(root, 'bench/seed_store.mts'));
  const { openStore } = await import(join(root, 'scripts/store/open.mts'));
  const { listWorkingSet, toProspect } = await import(join(root, 'scripts/store/prospects.mts'));
  const { listDemos } = await import(join(root, 'scripts/store/demos.mts'));
  const { listWorkingAnalyses } = await import(join(root, 'scripts/store/analyses.mts'));
  const { storeSummary } = await import(join(root, 'scripts/store/summary.mts'));

  const dbPath = join(work, `store-${count}.sqlite`);
  await seedStore(root, dbPath, join(work, 'sites'), count);
  const env = { ...process.env, ZANDREL_DB_PATH: dbPath };
  // The same run over an empty store is Node's start plus loading the engine's modules and
  // opening a store. The three runs take turns, so a busy machine slows them alike.
  const emptyPath = join(work, `empty-${count}.sqlite`);
  await seedStore(root, emptyPath, join(work, 'sites'), 0);
  const emptyEnv = { ...process.env, ZANDREL_DB_PATH: emptyPath };
  const args = ['--experimental-strip-types', 'scripts/prospects.mts', 'app-data', '--limit', '300'];
  const times = { engine: [] as number[], engineEmpty: [] as number[], nodeStart: [] as number[] };
  let stdout = '';
  for (let i = 0; i < runs; i++) {
    times.nodeStart.push(timedRuns(1, () => spawnSync(process.execPath, ['-e', '0'])));
    times.engineEmpty.push(timedRuns(1, () => spawnSync(process.execPath, args, { cwd: root, env: emptyEnv, stdio: 'ignore' })));
    times.engine.push(
      timedRuns(1, () => {
        const result = spawnSync(process.execPath, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 256 << 20 });
        if (result.status !== 0) throw new Error(`app-data failed: ${result.stderr}`);
        stdout = String(result.stdout);
      }),
    );
  }
  const [engine, engineEmpty, nodeStart] = [median(times.engine), median(times.engineEmpty), median(times.nodeStart)];
  writeFileSync(join(page, `reply-${count}.json`), stdout);

  // The engine's own phases, in this process, so the start of Node is left out.
  const store = openStore(dbPath);
  const phases: Record<string, number> = {};
  let data: Record<string, unknown> = {};
  let ids: string[] = [];
  phases.summaries = timedRuns(runs, () => void storeSummary(store));
  phases.prospects = timedRuns(runs, () => {
    const rows = listWorkingSet(store, 300);
    ids = rows.map((row: { id: string }) => row.id);
    data.prospects = rows.map(toProspect);
  });
  phases.demos = timedRuns(runs, () => void (data.demos = listDemos(store)));
  phases.siteAnalyses = timedRuns(runs, () => void (data.siteAnalyses = listWorkingAnalyses(store, ids, 15)));
  phases.stringify = timedRuns(runs, () => JSON.stringify(data));
  store.close();
  const bytes = Object.fromEntries(['prospects', 'demos', 'siteAnalyses'].map((key) => [key, JSON.stringify(data[key]).length]));
  writeFileSync(join(work, `engine-${count}.json`), JSON.stringify({ engine, nodeStart, engineEmpty, phases, bytes, replyBytes: stdout.length }));
}

const ms = (value: number) => `${value.toFixed(1)} ms`.padStart(10);
const mb = (value: number) => `${(value / 1e6).toFixed(2)} MB`;

function report(work: string, counts: string[]) {
  console.log('Pipeline reload: engine app-data --limit 300, then parse and first render in headless Chromium');
  for (const count of counts) {
    const engine = JSON.parse(readFileSync(join(work, `engine-${count}.json`), 'utf8'));
    const pageText = readFileSync(join(work, `page-${count}.json`), 'utf8').trim();
    if (!pageText) throw new Error(`the render page gave no figures for ${count} prospects`);
    const page = JSON.parse(pageText);
    const total = engine.engine + page.parseFirst + page.renderFirst + page.layoutFirst;
    const share = (value: number) => `${((100 * value) / total).toFixed(0)} %`.padStart(5);
    console.log(`\n${count} prospects in the store: reply ${mb(engine.replyBytes)}, listing ${page.prospects} prospects, ${page.demos} demos, ${page.siteAnalyses} plans`);
    // Medians of separate runs: on a busy machine a difference can come out below zero.
    const part = (value: number) => (value < 0 ? 'within the noise' : ms(value).trim());
    console.log(`  engine run (median)     ${ms(engine.engine)} ${share(engine.engine)}   of which Node start ${ms(engine.nodeStart).trim()}, loading the engine ${part(engine.engineEmpty - engine.nodeStart)}, the data ${part(engine.engine - engine.engineEmpty)}`);
    const phases = engine.phases;
    console.log(`    in process: summaries ${ms(phases.summaries).trim()}, prospects ${ms(phases.prospects).trim()}, demos ${ms(phases.demos).trim()}, plans ${ms(phases.siteAnalyses).trim()}, JSON text ${ms(phases.stringify).trim()}`);
    console.log(`    reply bytes: prospects ${mb(engine.bytes.prospects)}, demos ${mb(engine.bytes.demos)}, plans ${mb(engine.bytes.siteAnalyses)}`);
    console.log(`  page parse (first)      ${ms(page.parseFirst)} ${share(page.parseFirst)}   median of 5 ${ms(page.parseMedian).trim()}`);
    console.log(`  first render (React)    ${ms(page.renderFirst)} ${share(page.renderFirst)}   median of 5 ${ms(page.renderMedian).trim()}`);
    console.log(`  style and layout        ${ms(page.layoutFirst)} ${share(page.layoutFirst)}   median of 5 ${ms(page.layoutMedian).trim()}`);
    console.log(`  reload to Pipeline      ${ms(total)}   (plus the command round trip of invoke_roundtrip.sh)`);
  }
}

const argv = process.argv.slice(2);
if (argv[0] === '--report') {
  report(argv[1], argv.slice(2));
} else {
  const [root, work, page, runsText, ...counts] = argv;
  for (const count of counts) await measureEngine(root, work, page, Number(runsText), Number(count));
}
