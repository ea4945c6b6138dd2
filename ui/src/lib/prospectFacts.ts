// Small facts about a prospect that several screens judge the same way.
import { formatMoney } from "./format";
import type { DemoSite, Prospect } from "./types";

const CLOSED_STATUSES: ReadonlySet<string> = new Set(["won", "lost", "archived"]);

export function isClosed(prospect: Pick<Prospect, "status">): boolean {
  return CLOSED_STATUSES.has(prospect.status);
}

/** A verdict is stored and is not "unknown". */
export function isWebsiteChecked(prospect: Pick<Prospect, "websiteCheckedAt" | "websiteQuality">): boolean {
  return Boolean(prospect.websiteCheckedAt) && Boolean(prospect.websiteQuality) && prospect.websiteQuality !== "unknown";
}

/** Status "demo_built", or a demo of the prospect among the given ids. */
export function hasDemo(prospect: Pick<Prospect, "id" | "status">, prospectIdsWithDemo: ReadonlySet<string>): boolean {
  return prospect.status === "demo_built" || prospectIdsWithDemo.has(prospect.id);
}

function isNewer(candidate: DemoSite, current: DemoSite): boolean {
  return (candidate.builtAt ?? "") > (current.builtAt ?? "");
}

/**
 * Each prospect's newest demo, by build time as text; on a tie the one listed
 * first wins, so a list already sorted newest first keeps its order.
 */
export function newestDemoByProspect(demos: readonly DemoSite[]): Map<string, DemoSite> {
  const newest = new Map<string, DemoSite>();
  for (const demo of demos) {
    const current = newest.get(demo.prospectId);
    if (!current || isNewer(demo, current)) newest.set(demo.prospectId, demo);
  }
  return newest;
}

export function newestDemoOf(prospectId: string, demos: readonly DemoSite[]): DemoSite | undefined {
  let newest: DemoSite | undefined;
  for (const demo of demos) {
    if (demo.prospectId === prospectId && (!newest || isNewer(demo, newest))) newest = demo;
  }
  return newest;
}

/** A date text as milliseconds; an unreadable or absent one is 0, the oldest. */
export function timeOf(date: string | null | undefined): number {
  if (!date) return 0;
  const time = new Date(date).getTime();
  return Number.isNaN(time) ? 0 : time;
}

/** "£450 + £49/mo"; "Revenue" when neither amount is set. */
export function dealSummary(prospect: Pick<Prospect, "dealAmount" | "monthlyRecurringAmount">, currency: string): string {
  const parts: string[] = [];
  if (prospect.dealAmount != null) parts.push(formatMoney(prospect.dealAmount, currency));
  if (prospect.monthlyRecurringAmount != null) parts.push(`${formatMoney(prospect.monthlyRecurringAmount, currency)}/mo`);
  return parts.length > 0 ? parts.join(" + ") : "Revenue";
}

/** City and industry, the non-empty ones joined by " · ". */
export function placeOf(prospect: Pick<Prospect, "city" | "industry">): string {
  return [prospect.city, prospect.industry].filter(Boolean).join(" · ");
}
