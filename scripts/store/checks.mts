import type { Store } from './open.mts';

export interface WebsiteCheck {
  kind: 'quick' | 'crawl';
  outcome: string;
  score: number | null;
  rawEvidence: Record<string, unknown>;
  phoneFound: boolean;
  resolvedWebsite: string | null;
  createdAt: string;
}

// Newest first, which is the order the prospect page lists them in.
export function listChecks(db: Store, prospectId: string): Record<string, unknown>[] {
  const rows = db
    .prepare(`SELECT CAST(id AS TEXT) AS id, kind, outcome, score, raw_evidence AS rawEvidence, phone_found AS phoneFound,
      resolved_website AS resolvedWebsite, created_at AS createdAt FROM website_checks WHERE prospect_id = ?
      ORDER BY created_at DESC, id DESC`)
    .all(prospectId);
  return rows.map((row) => ({
    ...row,
    rawEvidence: row.rawEvidence === null ? null : JSON.parse(String(row.rawEvidence)),
    phoneFound: row.phoneFound === null ? null : Boolean(row.phoneFound),
  }));
}

export function insertCheck(db: Store, prospectId: string, check: WebsiteCheck): void {
  db.prepare(
    `INSERT INTO website_checks (prospect_id, kind, outcome, score, raw_evidence, phone_found, resolved_website, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    prospectId, check.kind, check.outcome, check.score, JSON.stringify(check.rawEvidence), check.phoneFound ? 1 : 0,
    check.resolvedWebsite, check.createdAt,
  );
}
