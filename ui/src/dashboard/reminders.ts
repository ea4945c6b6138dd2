// The five counts of open prospects that need the user's attention.
import type { PipelineFilter } from "../lib/pipelineFilters";
import { hasDemo, isClosed } from "../lib/prospectFacts";
import type { DemoSite, Prospect, RevenueSummary } from "../lib/types";
import { demoOwners, type Tone } from "./nextActions";

export interface Reminder {
  label: string;
  count: number;
  hint: string;
  tone: Tone;
  filter: PipelineFilter;
}

export function reminders(
  prospects: readonly Prospect[],
  demos: readonly DemoSite[],
  revenue: RevenueSummary | undefined,
): Reminder[] {
  const withDemo = demoOwners(demos);
  const open = prospects.filter((prospect) => !isClosed(prospect));
  const count = (test: (prospect: Prospect) => boolean) => open.filter(test).length;
  return [
    {
      label: "Demos ready to pitch",
      count: count((p) => hasDemo(p, withDemo) && !p.contactedAt),
      hint: "Built sites waiting for outreach",
      tone: "violet",
      filter: "demo-ready",
    },
    {
      label: "Not contacted",
      count: count((p) => !p.contactedAt && p.status !== "contacted"),
      hint: "Prospects waiting for first touch",
      tone: "cyan",
      filter: "not-contacted",
    },
    {
      label: "Follow-ups due",
      count: count((p) => p.status === "contacted"),
      hint: "Contacted leads still open",
      tone: "amber",
      filter: "follow-up",
    },
    {
      label: "Open deals",
      count: revenue?.openDeals ?? 0,
      hint: "Revenue conversations in progress",
      tone: "emerald",
      filter: "open-deals",
    },
    {
      label: "Builds requested",
      count: count((p) => Boolean(p.buildRequestedAt) && !hasDemo(p, withDemo)),
      hint: "Queued demos not built yet",
      tone: "rose",
      filter: "build-requested",
    },
  ];
}
