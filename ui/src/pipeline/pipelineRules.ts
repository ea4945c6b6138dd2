// Which prospects the Pipeline lists, in what order and on which page.
import type { PipelineFilter } from "../lib/pipelineFilters";
import { isClosed, isWebsiteChecked, newestDemoByProspect } from "../lib/prospectFacts";
import type { DemoSite, Prospect } from "../lib/types";

export type PipelineFilterKey = "all" | PipelineFilter;

export const PIPELINE_FILTERS: ReadonlyArray<{ key: PipelineFilterKey; label: string }> = [
  { key: "all", label: "All" },
  { key: "first-site", label: "First site" },
  { key: "redesign", label: "Redesign" },
  { key: "demo-ready", label: "Demo ready" },
  { key: "not-contacted", label: "Not contacted" },
  { key: "follow-up", label: "Follow-up" },
  { key: "open-deals", label: "Open deals" },
  { key: "build-requested", label: "Build requested" },
];

export const PAGE_SIZE = 12;

/** What the list knows of one prospect beyond its record. */
export interface PipelineFacts {
  /** The prospect's newest demo, the one its "Open built site" opens. */
  demo: DemoSite | undefined;
  hasDemo: boolean;
  websiteChecked: boolean;
  checkPending: boolean;
  needsWebsiteCheck: boolean;
  buildReady: boolean;
}

const BUILD_QUALITIES: ReadonlySet<string> = new Set(["no_site", "poor", "broken"]);

export function pipelineFacts(prospect: Prospect, demosByProspect: ReadonlyMap<string, DemoSite>): PipelineFacts {
  const closed = isClosed(prospect);
  const demo = demosByProspect.get(prospect.id);
  const withDemo = prospect.status === "demo_built" || demo !== undefined;
  const websiteChecked = isWebsiteChecked(prospect);
  const checkPending = Boolean(prospect.gradeRequestedAt) && !websiteChecked;
  return {
    demo,
    hasDemo: withDemo,
    websiteChecked,
    checkPending,
    needsWebsiteCheck: !closed && !checkPending && !websiteChecked,
    buildReady:
      !closed &&
      !checkPending &&
      !prospect.buildRequestedAt &&
      !withDemo &&
      websiteChecked &&
      BUILD_QUALITIES.has(prospect.websiteQuality ?? ""),
  };
}

export interface PipelineRow {
  prospect: Prospect;
  facts: PipelineFacts;
}

function passesFilter(row: PipelineRow, filter: PipelineFilterKey): boolean {
  const { prospect, facts } = row;
  const closed = isClosed(prospect);
  switch (filter) {
    case "all":
      return true;
    case "first-site":
      return prospect.leadType === "no_website" || prospect.leadType === "social_only";
    case "redesign":
      return (
        prospect.leadType === "poor_website" ||
        prospect.leadType === "broken_website" ||
        prospect.websiteQuality === "poor" ||
        prospect.websiteQuality === "broken"
      );
    case "demo-ready":
      return facts.hasDemo && !prospect.contactedAt && !closed;
    case "not-contacted":
      return !prospect.contactedAt && prospect.status !== "contacted" && !closed;
    case "follow-up":
      return prospect.status === "contacted";
    case "open-deals":
      return prospect.dealAmount != null && !closed;
    case "build-requested":
      return Boolean(prospect.buildRequestedAt) && !facts.hasDemo && !closed;
  }
}

function matchesSearch(prospect: Prospect, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return `${prospect.name} ${prospect.city ?? ""} ${prospect.industry}`.toLowerCase().includes(needle);
}

/** Filtered and searched, by score with the unscored last; ties keep the list order. */
export function pipelineRows(
  prospects: readonly Prospect[],
  demos: readonly DemoSite[],
  filter: PipelineFilterKey,
  search: string,
): PipelineRow[] {
  const demosByProspect = newestDemoByProspect(demos);
  return prospects
    .map((prospect) => ({ prospect, facts: pipelineFacts(prospect, demosByProspect) }))
    .filter((row) => passesFilter(row, filter) && matchesSearch(row.prospect, search))
    .sort((a, b) => (b.prospect.qualityScore ?? -1) - (a.prospect.qualityScore ?? -1));
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}

/** "Showing 13–24 of 25 prospects". */
export function pageFooter(page: number, total: number): string {
  const first = (page - 1) * PAGE_SIZE + 1;
  const last = Math.min(total, page * PAGE_SIZE);
  return `Showing ${first}–${last} of ${total} ${total === 1 ? "prospect" : "prospects"}`;
}

/** The page buttons, with "…" where pages are left out. */
export function pageButtons(current: number, pages: number): Array<number | "…"> {
  if (pages <= 7) return Array.from({ length: pages }, (_, i) => i + 1);
  const buttons: Array<number | "…"> = [1];
  if (current - 1 > 2) buttons.push("…");
  const end = Math.min(pages - 1, current + 1);
  for (let page = Math.max(2, current - 1); page <= end; page++) buttons.push(page);
  if (end < pages - 1) buttons.push("…");
  buttons.push(pages);
  return buttons;
}
