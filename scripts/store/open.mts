import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { DatabaseSync } from 'node:sqlite';
import { EngineError } from '../cli/errors.mts';
import { migrations } from './migrations.mts';

export type Store = DatabaseSync;

// The app starts several engine runs at once; a writer waits this long for another's lock
// instead of failing.
const BUSY_TIMEOUT_MS = 15_000;

export function openStore(path: string): Store {
  if (path !== ':memory:') mkdirSync(dirname(path), { recursive: true });
  let db: DatabaseSync;
  try {
    db = new DatabaseSync(path);
  } catch (error) {
    throw new EngineError(`Could not open the prospect database at ${path}: ${(error as Error).message}.`);
  }
  db.exec(`PRAGMA busy_timeout = ${BUSY_TIMEOUT_MS}`);
  db.exec('PRAGMA journal_mode = WAL');
  db.exec('PRAGMA foreign_keys = ON');
  migrate(db);
  return db;
}

function userVersion(db: DatabaseSync): number {
  return Number((db.prepare('PRAGMA user_version').get() as { user_version: number }).user_version);
}

function migrate(db: DatabaseSync): void {
  if (userVersion(db) === migrations.length) return;
  // Two first runs may race; the write lock makes the second see the first one's work.
  transaction(db, () => {
    const version = userVersion(db);
    if (version > migrations.length) {
      throw new EngineError('The prospect database was written by a newer version of Zandrel; update the app.');
    }
    for (let step = version; step < migrations.length; step++) db.exec(migrations[step]);
    db.exec(`PRAGMA user_version = ${migrations.length}`);
  });
}

// Runs fn inside one write transaction; any throw rolls every change back and is the
// error the caller gets.
export function transaction<T>(db: DatabaseSync, fn: () => T): T {
  db.exec('BEGIN IMMEDIATE');
  try {
    const result = fn();
    db.exec('COMMIT');
    return result;
  } catch (error) {
    // SQLite itself ends the transaction on some failures (a full disk, even at COMMIT):
    // a ROLLBACK then has nothing to undo, and its own error would hide the cause.
    if (db.isTransaction) db.exec('ROLLBACK');
    throw error;
  }
}
