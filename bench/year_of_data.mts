// The engine half of the year-of-data benchmark: seeds a store of each size with
// seed_year.mts and times app-data --limit 300 on it, beside Node's own start.
//   year_of_data.mts ROOT WORK PICTURE RUNS COUNT...
// Leaves WORK/store-COUNT.sqlite and WORK/sites-COUNT for the window half.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { seedYear } from './seed_year.mts';

const [root, work, picture, runsText, ...counts] = process.argv.slice(2);
const runs = Number(runsText);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mb = (bytes: number) => `${(bytes / 1e6).toFixed(2)} MB`;

function timed(work: () => void): number {
  const started = process.hrtime.bigint();
  work();
  return Number(process.hrtime.bigint() - started) / 1e6;
}

console.log(`app-data --limit 300 over a year of data (30 % analysed, 10 % demo and picture, 20 % notes, 5 % deals), median of ${runs} runs`);
for (const count of counts.map(Number)) {
  const dbPath = join(work, `store-${count}.sqlite`);
  await seedYear(root, dbPath, join(work, `sites-${count}`), picture, count);
  const env = { ...process.env, ZANDREL_DB_PATH: dbPath };
  const args = ['--experimental-strip-types', 'scripts/prospects.mts', 'app-data', '--limit', '300'];
  const engine: number[] = [];
  const nodeStart: number[] = [];
  let reply = '';
  for (let i = 0; i < runs; i++) {
    nodeStart.push(timed(() => spawnSync(process.execPath, ['-e', '0'])));
    engine.push(timed(() => {
      const result = spawnSync(process.execPath, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
      if (result.status !== 0) throw new Error(`app-data failed: ${result.stderr}`);
      reply = String(result.stdout);
    }));
  }
  // The engine's own work, in this process: reading the store and writing the reply's text.
  const { runCommand } = await import(join(root, 'scripts/cli/run.mts'));
  const { openStore } = await import(join(root, 'scripts/store/open.mts'));
  const context = { store: openStore(dbPath), now: () => new Date().toISOString(), close() {} };
  const inProcess: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = process.hrtime.bigint();
    JSON.stringify(await runCommand(['app-data', '--limit', '300'], context));
    inProcess.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  context.store.close();
  const data = JSON.parse(reply);
  const bytes = Buffer.byteLength(reply);
  const part = (key: string) => mb(Buffer.byteLength(JSON.stringify(data[key])));
  console.log(`\n${count} prospects`);
  console.log(`  app-data      ${median(engine).toFixed(1).padStart(8)} ms   (Node's own start ${median(nodeStart).toFixed(1)} ms; ` +
    `the engine's work in process ${median(inProcess).toFixed(1)} ms)`);
  console.log(`  reply         ${mb(bytes).padStart(11)}   ${data.prospects.length} prospects ${part('prospects')}, ` +
    `${data.demos.length} demos ${part('demos')}, ${data.siteAnalyses.length} analyses ${part('siteAnalyses')}`);
  const deals = data.prospects.filter((p: { dealAmount: unknown }) => p.dealAmount != null).length;
  const withDemo = new Set(data.demos.map((d: { prospectId: string }) => d.prospectId));
  const demoOwners = data.prospects.filter((p: { id: string }) => withDemo.has(p.id)).length;
  console.log(`  working set   ${deals} prospects with a deal (the cards count ${data.revenue.openDeals} open), ${demoOwners} with a demo`);
}
