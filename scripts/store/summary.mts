import type { Store } from './open.mts';

// Head counts and money totals over every saved prospect, not only the listed working set.
export function dashboardStats(db: Store): { total: number; firstSite: number; redesign: number } {
  const row = db
    .prepare(`SELECT COUNT(*) AS total,
      COALESCE(SUM(lead_type IN ('no_website', 'social_only') OR website_quality = 'no_site'), 0) AS firstSite,
      COALESCE(SUM(lead_type IN ('poor_website', 'broken_website') OR website_quality IN ('poor', 'broken')), 0) AS redesign
      FROM prospects`)
    .get() as Record<string, number>;
  return { total: Number(row.total), firstSite: Number(row.firstSite), redesign: Number(row.redesign) };
}

export function revenueSummary(db: Store): Record<string, number> {
  const row = db
    .prepare(`SELECT
      COALESCE(SUM(CASE WHEN status = 'won' THEN deal_amount END), 0) AS wonValue,
      COALESCE(SUM(CASE WHEN status = 'won' THEN monthly_recurring_amount END), 0) AS monthlyRecurringValue,
      COALESCE(SUM(deal_amount IS NOT NULL AND status NOT IN ('won', 'lost', 'archived')), 0) AS openDeals,
      COALESCE(SUM(CASE WHEN status NOT IN ('won', 'lost', 'archived') THEN deal_amount END), 0) AS pipelineValue
      FROM prospects`)
    .get() as Record<string, number>;
  return Object.fromEntries(Object.entries(row).map(([key, value]) => [key, Number(value)]));
}
