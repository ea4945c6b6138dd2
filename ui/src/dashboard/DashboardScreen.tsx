import { CircleDollarSign, Globe, Paintbrush, Sparkles, Users } from "lucide-react";
import { StatCard } from "../components/StatCard";
import { formatCount, formatMoney } from "../lib/format";
import type { PipelineFilter } from "../lib/pipelineFilters";
import type { SectionKey } from "../lib/sections";
import type { DashboardStats, DemoSite, Prospect, RevenueSummary, SiteAnalysis } from "../lib/types";
import { ReconnectBanner } from "../setup/ReconnectBanner";
import { ActivityFeed } from "./ActivityFeed";
import { activityItems } from "./activity";
import { DiscoverCallout } from "./DiscoverCallout";
import { nextActions } from "./nextActions";
import { NextActionsPanel } from "./NextActionsPanel";
import { reminders } from "./reminders";
import { RemindersPanel } from "./RemindersPanel";

export interface DashboardScreenProps {
  stats: DashboardStats | undefined;
  revenue: RevenueSummary | undefined;
  prospects: Prospect[];
  demos: DemoSite[];
  siteAnalyses: SiteAnalysis[];
  currency: string;
  onOpen: (prospectId: string) => void;
  onNavigate: (section: SectionKey) => void;
  onOpenPipeline: (filter?: PipelineFilter) => void;
}

function revenueHint(revenue: RevenueSummary | undefined, currency: string): string {
  const monthly = revenue?.monthlyRecurringValue ?? 0;
  return monthly > 0 ? `${formatMoney(monthly, currency)}/mo recurring` : formatCount(revenue?.openDeals ?? 0, "open deal");
}

/** Everything is computed from the working set on each render; "now" moves on with it. */
export function DashboardScreen(props: DashboardScreenProps) {
  const { stats, revenue, prospects, demos, siteAnalyses, currency, onOpen, onNavigate, onOpenPipeline } = props;
  const now = new Date();
  const actions = nextActions(prospects, demos, currency);
  return (
    <div className="flex flex-col gap-5 p-6">
      <ReconnectBanner onReconnect={() => onNavigate("settings")} />
      <div className="grid grid-cols-2 gap-3 @3xl:grid-cols-5">
        <StatCard
          label="Prospects"
          value={stats?.total ?? 0}
          hint="Saved businesses"
          icon={Users}
          accentColor="var(--ck-blue)"
          index={0}
          onClick={() => onOpenPipeline()}
        />
        <StatCard
          label="No website found"
          value={stats?.firstSite ?? 0}
          hint="First-site opportunities"
          icon={Sparkles}
          accentColor="var(--ck-amber)"
          index={1}
          onClick={() => onOpenPipeline("first-site")}
        />
        <StatCard
          label="Needs redesign"
          value={stats?.redesign ?? 0}
          hint="Weak or outdated sites"
          icon={Paintbrush}
          accentColor="var(--ck-violet)"
          index={2}
          onClick={() => onOpenPipeline("redesign")}
        />
        <StatCard
          label="Demo sites built"
          value={demos.length}
          hint="Ready to pitch"
          icon={Globe}
          accentColor="var(--ck-rose)"
          index={3}
          onClick={() => onNavigate("showcase")}
        />
        <StatCard
          label="Revenue won"
          value={formatMoney(revenue?.wonValue ?? 0, currency)}
          hint={revenueHint(revenue, currency)}
          icon={CircleDollarSign}
          accentColor="var(--ck-emerald)"
          index={4}
          onClick={() => onNavigate("deals")}
        />
      </div>
      <DiscoverCallout onDiscover={() => onNavigate("discover")} />
      <div className="grid gap-5 @4xl:grid-cols-[minmax(0,3fr)_minmax(0,2fr)]">
        <NextActionsPanel
          actions={actions}
          prospectCount={prospects.length}
          onOpen={onOpen}
          onReviewPipeline={() => onOpenPipeline()}
        />
        <RemindersPanel reminders={reminders(prospects, demos, revenue)} onOpenPipeline={onOpenPipeline} />
      </div>
      <ActivityFeed items={activityItems(prospects, demos, siteAnalyses, currency)} now={now} onOpen={onOpen} />
    </div>
  );
}
