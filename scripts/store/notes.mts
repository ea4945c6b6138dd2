import type { Store } from './open.mts';

export interface ProspectNote {
  id: string;
  body: string;
  createdAt: string;
}

export function listNotes(db: Store, prospectId: string): ProspectNote[] {
  return db
    .prepare(`SELECT CAST(id AS TEXT) AS id, body, created_at AS createdAt FROM notes WHERE prospect_id = ?
      ORDER BY created_at DESC, id DESC`)
    .all(prospectId) as unknown as ProspectNote[];
}

export function insertNote(db: Store, prospectId: string, body: string, now: string): ProspectNote {
  const result = db.prepare('INSERT INTO notes (prospect_id, body, created_at) VALUES (?, ?, ?)').run(prospectId, body, now);
  return { id: String(result.lastInsertRowid), body, createdAt: now };
}
