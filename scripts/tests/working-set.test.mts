import assert from 'node:assert/strict';
import { DatabaseSync } from 'node:sqlite';
import { test } from 'node:test';
import type { Context } from '../commands/context.mts';
import { runCommand } from '../cli/run.mts';
import { insertAnalysis } from '../store/analyses.mts';
import { insertDemo } from '../store/demos.mts';
import { migrations } from '../store/migrations.mts';
import type { Store } from '../store/open.mts';
import { openStore, transaction } from '../store/open.mts';
import type { ProspectRow } from '../store/prospects.mts';
import { deleteProspect, insertProspect } from '../store/prospects.mts';
import { freshEngine, prospectRow } from './helpers.mts';

const hour = (n: number) => new Date(Date.UTC(2025, 0, 1) + n * 3_600_000).toISOString();

function demoOf(prospect: ProspectRow, at: string) {
  return {
    id: `demo_${prospect.id}_${at}`, prospectId: prospect.id, name: prospect.name, slug: `site-${prospect.id}`,
    staticPath: `/sites/${prospect.id}`, previewImagePath: null, projectType: 'new', type: null, location: null,
    builtAt: at, deployedUrl: null,
  };
}

function analysisOf(prospect: ProspectRow, id: string, at: string) {
  return {
    id, prospectId: prospect.id, createdAt: at, suggestedPriceMin: null, suggestedPriceMax: null,
    existingPageCount: null, demoPageCount: null, rebuildTier: null, summary: `Plan ${id}`,
  };
}

// The kinds of work on a prospect, each seeded older than every untouched prospect.
const WORKED_ON: ReadonlyArray<[string, Partial<ProspectRow>, boolean?]> = [
  ['open deal', { status: 'qualified', dealAmount: 900 }],
  ['open retainer only', { status: 'new', monthlyRecurringAmount: 40 }],
  ['a deal of 0', { status: 'contacted', dealAmount: 0, contactedAt: hour(3) }],
  ['won without an amount', { status: 'won', wonAt: hour(4), contactedAt: hour(4) }],
  ['status demo_built', { status: 'demo_built' }],
  ['a demo, set back to new', { status: 'new' }, true],
  ['a demo, lost', { status: 'lost' }, true],
  ['build requested', { buildRequestedAt: hour(5) }],
  ['follow-up due', { status: 'contacted', contactedAt: hour(6) }],
  ['contacted, then archived', { status: 'archived', contactedAt: hour(7) }],
];

test('the working set holds every prospect worked on ahead of newer untouched ones, listed newest first', async () => {
  const engine = freshEngine();
  const store = openStore(engine.dbPath);
  const worked = new Map<string, string>();
  const untouched: ProspectRow[] = [];
  transaction(store, () => {
    WORKED_ON.forEach(([label, fields, withDemo], index) => {
      const row = prospectRow({ name: label, createdAt: hour(index), ...fields });
      insertProspect(store, row);
      if (withDemo) insertDemo(store, demoOf(row, hour(index)), hour(index));
      worked.set(row.id, label);
    });
    // A lost deal is no longer worked on.
    insertProspect(store, prospectRow({ name: 'lost deal', status: 'lost', dealAmount: 500, createdAt: hour(20) }));
    for (let i = 0; i < 400; i++) {
      const row = prospectRow({ name: `untouched ${i}`, createdAt: hour(100 + i) });
      insertProspect(store, row);
      untouched.push(row);
    }
  });
  store.close();

  const data = await engine.ok(['app-data', '--limit', '300']);
  const ids = data.prospects.map((prospect: { id: string }) => prospect.id);
  assert.equal(ids.length, 300);
  for (const [id, label] of worked) assert.ok(ids.includes(id), `${label} is in the working set`);
  assert.ok(!data.prospects.some((prospect: { name: string }) => prospect.name === 'lost deal'));
  // The rest of the 300 are the newest untouched ones, and the whole list is newest first.
  const newest = untouched.slice(-(300 - worked.size)).map((row) => row.id);
  assert.deepEqual(ids.slice(0, newest.length), newest.reverse());
  const times = data.prospects.map((prospect: { createdAt: string }) => prospect.createdAt);
  assert.deepEqual(times, [...times].sort().reverse());
  assert.equal(data.dashboard.total, WORKED_ON.length + 401, 'the counts still cover the whole store');
  assert.deepEqual(Object.keys(data.prospects[0]), Object.keys(await engine.ok(['get', '--id', ids[0]])), 'each prospect keeps its shape');
});

test('a working set too small for all the work keeps deals first, then demos, builds, follow-ups and contacts', async () => {
  const engine = freshEngine();
  const store = openStore(engine.dbPath);
  transaction(store, () => {
    // Oldest first, so that newest-first alone would pick the reverse.
    WORKED_ON.forEach(([label, fields, withDemo], index) => {
      const row = prospectRow({ name: label, createdAt: hour(50 - index), ...fields });
      insertProspect(store, row);
      if (withDemo) insertDemo(store, demoOf(row, hour(index)), hour(index));
    });
    insertProspect(store, prospectRow({ name: 'untouched', createdAt: hour(99) }));
  });
  store.close();
  // Listed newest first, which is the order they are seeded in here.
  const labels = WORKED_ON.map(([label]) => label);
  const cases: Array<[number, string[]]> = [
    [2, labels.slice(0, 2)],
    [4, labels.slice(0, 4)],
    [6, labels.slice(0, 6)],
    [8, labels.slice(0, 8)],
    [9, labels.slice(0, 9)],
    [10, labels],
    [11, ['untouched', ...labels]],
  ];
  for (const [limit, expected] of cases) {
    const data = await engine.ok(['app-data', '--limit', String(limit)]);
    assert.deepEqual(data.prospects.map((prospect: { name: string }) => prospect.name), expected, `limit ${limit}`);
  }
});

test('a store made before the working set knew demos learns which prospects have one', async () => {
  const engine = freshEngine();
  const old = new DatabaseSync(engine.dbPath);
  old.exec(migrations[0]);
  old.exec('PRAGMA user_version = 1');
  const insert = (id: string, at: string) =>
    old.prepare(`INSERT INTO prospects (id, name, industry, status, lead_type, source, created_at, updated_at)
      VALUES (?, ?, 'barbers', 'new', 'no_website', 'osm', ?, ?)`).run(id, id, at, at);
  insert('with-demo', hour(0));
  insert('newer', hour(1));
  old.prepare(`INSERT INTO demo_sites (id, prospect_id, name, slug, static_path, built_at, created_at)
    VALUES ('d1', 'with-demo', 'Demo', 'demo', '/sites/demo', ?, ?)`).run(hour(0), hour(0));
  old.close();
  const data = await engine.ok(['app-data', '--limit', '1']);
  assert.deepEqual(data.prospects.map((prospect: { id: string }) => prospect.id), ['with-demo']);
});

test('deleting a prospect with demos keeps the store whole', () => {
  const store = openStore(':memory:');
  const row = prospectRow();
  insertProspect(store, row);
  insertDemo(store, demoOf(row, hour(0)), hour(0));
  insertDemo(store, demoOf(row, hour(1)), hour(1));
  deleteProspect(store, row.id);
  assert.equal((store.prepare('SELECT COUNT(*) AS n FROM demo_sites').get() as { n: number }).n, 0);
  assert.equal((store.prepare('PRAGMA foreign_key_check').all()).length, 0);
  store.close();
});

test('app-data lists the analyses the screens read: each listed prospect\'s newest and the newest 15', async () => {
  const engine = freshEngine();
  const store = openStore(engine.dbPath);
  const outside: ProspectRow[] = [];
  const listed: ProspectRow[] = [];
  transaction(store, () => {
    for (let i = 0; i < 40; i++) {
      const row = prospectRow({ name: `outside ${i}`, createdAt: hour(i) });
      insertProspect(store, row);
      outside.push(row);
    }
    for (let i = 0; i < 20; i++) {
      const row = prospectRow({ name: `listed ${i}`, createdAt: hour(100 + i) });
      insertProspect(store, row);
      listed.push(row);
    }
    // Older plans of listed prospects, then a run of newer plans of prospects outside the
    // working set, two of them at the same instant; then one fresh plan of a listed prospect.
    listed.forEach((row, i) => {
      insertAnalysis(store, analysisOf(row, `old-${i}-a`, hour(200 + i)));
      insertAnalysis(store, analysisOf(row, `old-${i}-b`, hour(200 + i)));
    });
    outside.forEach((row, i) => insertAnalysis(store, analysisOf(row, `outside-${i}`, hour(300 + Math.floor(i / 2)))));
    insertAnalysis(store, analysisOf(listed[3], 'fresh', hour(250)));
  });
  store.close();

  const data = await engine.ok(['app-data', '--limit', '20']);
  const all = await engine.ok(['site-analyses']);
  assert.equal(all.length, 81);
  const ids = data.siteAnalyses.map((analysis: { id: string }) => analysis.id);
  // The same order as the whole listing, and a part of it.
  const positions = ids.map((id: string) => all.findIndex((analysis: { id: string }) => analysis.id === id));
  assert.ok(positions.every((position: number) => position >= 0));
  assert.deepEqual(positions, [...positions].sort((a, b) => a - b));
  assert.deepEqual(ids.slice(0, 15), all.slice(0, 15).map((analysis: { id: string }) => analysis.id));
  for (const row of listed) {
    const newest = all.find((analysis: { prospectId: string }) => analysis.prospectId === row.id);
    assert.equal(data.siteAnalyses.find((analysis: { prospectId: string }) => analysis.prospectId === row.id).id, newest.id);
  }
  assert.equal(ids.length, 15 + listed.length);
  assert.ok(!ids.includes('old-3-b'));
  assert.deepEqual(Object.keys(data.siteAnalyses[0]), Object.keys(all[0]), 'each analysis keeps its shape');
});

// Every statement app-data prepares, run in this process against a real store.
async function appDataStatements(store: Store): Promise<string[]> {
  const statements: string[] = [];
  const prepare = store.prepare.bind(store);
  store.prepare = (sql: string) => {
    statements.push(sql);
    return prepare(sql);
  };
  const context = { store, now: () => new Date().toISOString(), close: () => {} } as unknown as Context;
  await runCommand(['app-data', '--limit', '300'], context);
  store.prepare = prepare;
  return statements;
}

test('no statement of app-data sorts what it reads; only the one pass of the summaries reads a whole table', async () => {
  const store = openStore(':memory:');
  const row = prospectRow();
  insertProspect(store, row);
  insertDemo(store, demoOf(row, hour(0)), hour(0));
  insertAnalysis(store, analysisOf(row, 'a', hour(0)));
  const statements = await appDataStatements(store);
  assert.ok(statements.length >= 4);
  const plainScans: string[] = [];
  for (const sql of statements) {
    const plan = (store.prepare(`EXPLAIN QUERY PLAN ${sql}`).all() as Array<{ detail: string }>).map((step) => step.detail);
    assert.ok(!plan.some((step) => /TEMP B-TREE/.test(step)), `${sql}\n${plan.join('\n')}`);
    if (plan.some((step) => /^SCAN \w+$/.test(step))) plainScans.push(sql);
  }
  assert.equal(plainScans.length, 1, plainScans.join('\n'));
  assert.match(plainScans[0], /COUNT\(\*\)/);
  store.close();
});
