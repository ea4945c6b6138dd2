import type { Ordered } from './newest-first.mts';
import { newestFirst } from './newest-first.mts';
import type { Store } from './open.mts';

export interface SiteAnalysis {
  id: string;
  prospectId: string;
  createdAt: string;
  suggestedPriceMin: number | null;
  suggestedPriceMax: number | null;
  existingPageCount: number | null;
  demoPageCount: number | null;
  rebuildTier: string | null;
  summary: string;
}

const SELECTED = `id, prospect_id AS prospectId, created_at AS createdAt, suggested_price_min AS suggestedPriceMin,
  suggested_price_max AS suggestedPriceMax, existing_page_count AS existingPageCount, demo_page_count AS demoPageCount,
  rebuild_tier AS rebuildTier, summary`;
const SELECT = `SELECT ${SELECTED} FROM site_analyses`;
// With the row's place in the store, the tie-break of lists merged here.
const SELECT_ORDERED = `SELECT ${SELECTED}, rowid AS storeOrder FROM site_analyses`;

const NEWEST_FIRST = 'ORDER BY created_at DESC, rowid DESC';

export function listAnalyses(db: Store, prospectId?: string): SiteAnalysis[] {
  if (prospectId === undefined) return db.prepare(`${SELECT} ${NEWEST_FIRST}`).all() as unknown as SiteAnalysis[];
  return db.prepare(`${SELECT} WHERE prospect_id = ? ${NEWEST_FIRST}`).all(prospectId) as unknown as SiteAnalysis[];
}

/**
 * The analyses the screens read of the working set: the newest of each of its prospects and
 * the newest `newest` of the store, newest first; each is one walk of an index.
 */
export function listWorkingAnalyses(db: Store, prospectIds: readonly string[], newest: number): SiteAnalysis[] {
  type Row = SiteAnalysis & Ordered;
  const rows = new Map<string, Row>();
  for (const row of db.prepare(`${SELECT_ORDERED} ${NEWEST_FIRST} LIMIT ?`).all(newest) as unknown as Row[]) rows.set(row.id, row);
  const latestOf = db.prepare(`${SELECT_ORDERED} WHERE prospect_id = ? ${NEWEST_FIRST} LIMIT 1`);
  for (const id of prospectIds) {
    const row = latestOf.get(id) as Row | undefined;
    if (row) rows.set(row.id, row);
  }
  return [...rows.values()].sort(newestFirst).map(({ storeOrder: _order, ...analysis }) => analysis);
}

export function insertAnalysis(db: Store, analysis: SiteAnalysis): void {
  db.prepare(
    `INSERT INTO site_analyses (id, prospect_id, created_at, suggested_price_min, suggested_price_max,
      existing_page_count, demo_page_count, rebuild_tier, summary) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    analysis.id, analysis.prospectId, analysis.createdAt, analysis.suggestedPriceMin, analysis.suggestedPriceMax,
    analysis.existingPageCount, analysis.demoPageCount, analysis.rebuildTier, analysis.summary,
  );
}
