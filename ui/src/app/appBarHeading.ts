import { formatCount, formatMoneyCompact } from "../lib/format";
import { sectionLabel } from "../lib/labels";
import type { DashboardStats, RevenueSummary } from "../lib/types";
import type { AppView } from "./view";

export interface HeadingData {
  stats: DashboardStats | undefined;
  revenue: RevenueSummary | undefined;
  prospectCount: number;
  demoCount: number;
  currency: string;
}

export interface Heading {
  title: string;
  subtitle?: string;
}

// A missing total shows as 0.
function dealsSubtitle(revenue: RevenueSummary, currency: string): string {
  const monthly = revenue.monthlyRecurringValue ?? 0;
  const base = `${revenue.openDeals ?? 0} open · ${formatMoneyCompact(revenue.wonValue ?? 0, currency)} won`;
  return monthly > 0 ? `${base} · ${formatMoneyCompact(monthly, currency)}/mo` : base;
}

export function appBarHeading(view: AppView, data: HeadingData): Heading {
  switch (view.name) {
    case "dashboard":
      return { title: "Dashboard", subtitle: data.stats ? formatCount(data.stats.total ?? 0, "prospect") : undefined };
    case "discover":
      return { title: "Discover", subtitle: "Find your next clients — OSM (free) or Google Places" };
    case "pipeline":
      return { title: "Pipeline", subtitle: formatCount(data.prospectCount, "prospect") };
    case "build":
      return { title: "Build Studio", subtitle: "Parallel showcase-site build agents" };
    case "showcase":
      return { title: "Showcase", subtitle: `${data.demoCount} built ${data.demoCount === 1 ? "site" : "sites"}` };
    case "deals":
      return { title: "Deals", subtitle: data.revenue ? dealsSubtitle(data.revenue, data.currency) : undefined };
    case "settings":
      return { title: "Settings", subtitle: "Preferences & data" };
    case "detail":
      return { title: "Prospect details", subtitle: sectionLabel(view.from) };
  }
}
