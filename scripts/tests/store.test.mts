import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DatabaseSync } from 'node:sqlite';
import { join } from 'node:path';
import { migrations } from '../store/migrations.mts';
import { openStore } from '../store/open.mts';
import { freshEngine, seedProspect, tempFolder } from './helpers.mts';

test('opening a store creates its folder, the schema and WAL mode, and reopening keeps the data', () => {
  const path = join(tempFolder(), 'nested', 'zandrel.sqlite');
  const store = openStore(path);
  assert.equal((store.prepare('PRAGMA user_version').get() as { user_version: number }).user_version, migrations.length);
  assert.equal((store.prepare('PRAGMA journal_mode').get() as { journal_mode: string }).journal_mode, 'wal');
  store.close();
  seedProspect(path, { name: 'Kept' });
  const again = openStore(path);
  assert.equal((again.prepare('SELECT name FROM prospects').get() as { name: string }).name, 'Kept');
  again.close();
});

test('a store from a newer app version is refused, not rewritten', async () => {
  const engine = freshEngine();
  const db = new DatabaseSync(engine.dbPath);
  db.exec(`PRAGMA user_version = ${migrations.length + 1}`);
  db.close();
  const result = await engine.run(['app-data']);
  assert.equal(result.code, 1);
  assert.match(result.stderr, /newer version of Zandrel/);
});

test('concurrent engine runs on one fresh store all succeed', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath);
  const runs = await Promise.all(Array.from({ length: 8 }, (_, index) =>
    engine.run(['add-note', '--id', prospect.id, `--body=note ${index}`])));
  for (const run of runs) assert.equal(run.code, 0, run.stderr);
  assert.equal((await engine.ok(['list-notes', '--id', prospect.id])).length, 8);
});

test('concurrent first runs migrate a brand-new store once', async () => {
  const engine = freshEngine();
  const runs = await Promise.all(Array.from({ length: 6 }, () => engine.run(['stats'])));
  for (const run of runs) assert.equal(run.code, 0, run.stderr);
});
