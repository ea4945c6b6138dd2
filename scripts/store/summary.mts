import type { Store } from './open.mts';

export interface StoreSummary {
  dashboard: { total: number; firstSite: number; redesign: number };
  revenue: { wonValue: number; monthlyRecurringValue: number; openDeals: number; pipelineValue: number };
}

// Head counts and money totals over every saved prospect, not only the listed working set,
// in one pass over the prospects.
export function storeSummary(db: Store): StoreSummary {
  const row = db
    .prepare(`SELECT COUNT(*) AS total,
      COALESCE(SUM(lead_type IN ('no_website', 'social_only') OR website_quality = 'no_site'), 0) AS firstSite,
      COALESCE(SUM(lead_type IN ('poor_website', 'broken_website') OR website_quality IN ('poor', 'broken')), 0) AS redesign,
      COALESCE(SUM(CASE WHEN status = 'won' THEN deal_amount END), 0) AS wonValue,
      COALESCE(SUM(CASE WHEN status = 'won' THEN monthly_recurring_amount END), 0) AS monthlyRecurringValue,
      COALESCE(SUM(deal_amount IS NOT NULL AND status NOT IN ('won', 'lost', 'archived')), 0) AS openDeals,
      COALESCE(SUM(CASE WHEN status NOT IN ('won', 'lost', 'archived') THEN deal_amount END), 0) AS pipelineValue
      FROM prospects`)
    .get() as Record<string, number>;
  const value = (key: string) => Number(row[key]);
  return {
    dashboard: { total: value('total'), firstSite: value('firstSite'), redesign: value('redesign') },
    revenue: {
      wonValue: value('wonValue'),
      monthlyRecurringValue: value('monthlyRecurringValue'),
      openDeals: value('openDeals'),
      pipelineValue: value('pipelineValue'),
    },
  };
}
