import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DatabaseSync } from 'node:sqlite';
import { join } from 'node:path';
import { migrations } from '../store/migrations.mts';
import { openStore, transaction } from '../store/open.mts';
import { insertNote, listNotes } from '../store/notes.mts';
import { EngineError } from '../cli/errors.mts';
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

test('a transaction that runs out of space fails with that cause and leaves the store usable', () => {
  const path = join(tempFolder(), 'zandrel.sqlite');
  const prospect = seedProspect(path);
  const store = openStore(path);
  const pages = (store.prepare('PRAGMA page_count').get() as { page_count: number }).page_count;
  // The store may not grow: SQLite ends the transaction itself when the space runs out.
  store.exec(`PRAGMA max_page_count = ${pages}`);
  assert.throws(() => transaction(store, () => {
    for (let n = 0; n < 50; n++) insertNote(store, prospect.id, 'x'.repeat(4000), `2026-01-01T00:00:0${n % 10}Z`);
  }), /database or disk is full/);
  assert.equal(store.isTransaction, false);
  assert.deepEqual(listNotes(store, prospect.id), [], 'nothing of the failed transaction is kept');

  // A failure of the work itself still rolls every change back, and the next transaction runs.
  store.exec(`PRAGMA max_page_count = ${pages + 100}`);
  assert.throws(() => transaction(store, () => {
    insertNote(store, prospect.id, 'first', '2026-01-01T00:00:00Z');
    throw new EngineError('stop here');
  }), /stop here/);
  assert.deepEqual(listNotes(store, prospect.id), []);
  transaction(store, () => insertNote(store, prospect.id, 'kept', '2026-01-01T00:00:01Z'));
  assert.deepEqual(listNotes(store, prospect.id).map((note) => note.body), ['kept']);
  store.close();
});
