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

const SELECT = `SELECT id, prospect_id AS prospectId, created_at AS createdAt, suggested_price_min AS suggestedPriceMin,
  suggested_price_max AS suggestedPriceMax, existing_page_count AS existingPageCount, demo_page_count AS demoPageCount,
  rebuild_tier AS rebuildTier, summary FROM site_analyses`;

const NEWEST_FIRST = 'ORDER BY created_at DESC, rowid DESC';

export function listAnalyses(db: Store, prospectId?: string): SiteAnalysis[] {
  if (prospectId === undefined) return db.prepare(`${SELECT} ${NEWEST_FIRST}`).all() as unknown as SiteAnalysis[];
  return db.prepare(`${SELECT} WHERE prospect_id = ? ${NEWEST_FIRST}`).all(prospectId) as unknown as SiteAnalysis[];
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
