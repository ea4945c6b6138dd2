// The feed of recent activity: demos, rebuild plans and prospect milestones, by day.
import {
  ClipboardList,
  Globe,
  Hammer,
  Hourglass,
  MessageCircle,
  ScanSearch,
  Trophy,
  type LucideIcon,
} from "lucide-react";
import { formatCount, formatMoney } from "../lib/format";
import { dealSummary, placeOf, timeOf } from "../lib/prospectFacts";
import type { DemoSite, Prospect, SiteAnalysis } from "../lib/types";
import type { Tone } from "./nextActions";

export interface ActivityItem {
  key: string;
  label: string;
  business: string;
  prospectId: string | undefined;
  detail: string;
  at: string | null | undefined;
  icon: LucideIcon;
  tone: Tone;
  badge?: { text: string; tone: Tone };
}

export interface ActivityGroup {
  label: string;
  items: ActivityItem[];
}

export const ACTIVITY_LIMIT = 15;
const DAY_MS = 86_400_000;

const joinPresent = (parts: Array<string | null | undefined>) => parts.filter(Boolean).join(" · ");

function demoItem(demo: DemoSite, byId: ReadonlyMap<string, Prospect>): ActivityItem {
  return {
    key: `demo-${demo.id}`,
    label: "Demo built ·",
    business: demo.name,
    prospectId: demo.prospectId,
    detail:
      joinPresent([demo.location || byId.get(demo.prospectId)?.city, demo.projectType || demo.type]) || "Showcase site ready",
    at: demo.builtAt,
    icon: Globe,
    tone: "violet",
  };
}

function analysisDetail(analysis: SiteAnalysis, currency: string): string {
  const { suggestedPriceMin: min, suggestedPriceMax: max, existingPageCount: existing, demoPageCount: pages } = analysis;
  const parts = [
    min != null && max != null ? `${formatMoney(min, currency)}–${formatMoney(max, currency)}` : undefined,
    existing && pages ? `${existing}→${formatCount(pages, "page")}` : undefined,
    analysis.rebuildTier ? `${analysis.rebuildTier} rebuild` : undefined,
  ];
  return joinPresent(parts) || (analysis.summary ?? "").slice(0, 64);
}

function analysisItem(analysis: SiteAnalysis, byId: ReadonlyMap<string, Prospect>, currency: string): ActivityItem {
  return {
    key: `analysis-${analysis.id}`,
    label: "Rebuild plan ·",
    business: byId.get(analysis.prospectId)?.name ?? "Prospect",
    prospectId: analysis.prospectId,
    detail: analysisDetail(analysis, currency),
    at: analysis.createdAt,
    icon: ClipboardList,
    tone: "cyan",
  };
}

const QUALITY_BADGES: Record<string, { text: string; tone: Tone }> = {
  good: { text: "Good site", tone: "emerald" },
  poor: { text: "Poor site", tone: "amber" },
  broken: { text: "Broken", tone: "rose" },
  no_site: { text: "No site", tone: "cyan" },
};

type Offer = (at: string | null | undefined, make: () => ActivityItem) => void;

// The prospect's milestones that have a date, in the order the feed lists them on a tie.
function offerProspectItems(prospect: Prospect, currency: string, offerAny: Offer): void {
  const base = { business: prospect.name, prospectId: prospect.id };
  const place = () => placeOf(prospect);
  const offer: Offer = (at, make) => {
    if (at) offerAny(at, make);
  };
  offer(prospect.wonAt, () => ({
    ...base,
    key: `won-${prospect.id}`,
    label: "Revenue won ·",
    detail: dealSummary(prospect, currency),
    at: prospect.wonAt,
    icon: Trophy,
    tone: "emerald",
  }));
  offer(prospect.websiteCheckedAt, () => {
    const quality = prospect.websiteQuality ?? "";
    const badge = Object.hasOwn(QUALITY_BADGES, quality) ? QUALITY_BADGES[quality] : undefined;
    return {
      ...base,
      key: `checked-${prospect.id}`,
      label: "Website graded ·",
      detail: prospect.websiteCheckNote?.trim() || place() || "Website assessed",
      at: prospect.websiteCheckedAt,
      icon: ScanSearch,
      tone: badge?.tone ?? "cyan",
      ...(badge ? { badge } : {}),
    };
  });
  offer(prospect.contactedAt, () => ({
    ...base,
    key: `contacted-${prospect.id}`,
    label: "Contacted ·",
    detail: place() || "First touch made",
    at: prospect.contactedAt,
    icon: MessageCircle,
    tone: "cyan",
  }));
  offer(prospect.buildRequestedAt, () => ({
    ...base,
    key: `build-request-${prospect.id}`,
    label: "Build requested ·",
    detail: place() || "Queued for build",
    at: prospect.buildRequestedAt,
    icon: Hammer,
    tone: "violet",
  }));
  if (!prospect.websiteCheckedAt) {
    offer(prospect.gradeRequestedAt, () => ({
      ...base,
      key: `grade-request-${prospect.id}`,
      label: "Website check pending ·",
      detail: place() || "Awaiting verdict",
      at: prospect.gradeRequestedAt,
      icon: Hourglass,
      tone: "amber",
    }));
  }
}

/**
 * The newest 15 events; an unreadable time counts as the oldest, and events of the same
 * time keep the order demos, plans, prospects. One pass: each time is read once, and only
 * the events kept are made into items.
 */
export function activityItems(
  prospects: readonly Prospect[],
  demos: readonly DemoSite[],
  siteAnalyses: readonly SiteAnalysis[],
  currency: string,
): ActivityItem[] {
  const byId = new Map(prospects.map((prospect) => [prospect.id, prospect]));
  // Newest first; a later offer of the same time goes after the ones kept.
  const kept: Array<{ time: number; make: () => ActivityItem }> = [];
  const offer: Offer = (at, make) => {
    const time = timeOf(at);
    if (kept.length === ACTIVITY_LIMIT && time <= kept[kept.length - 1].time) return;
    let index = kept.length;
    while (index > 0 && kept[index - 1].time < time) index--;
    kept.splice(index, 0, { time, make });
    if (kept.length > ACTIVITY_LIMIT) kept.pop();
  };
  for (const demo of demos) offer(demo.builtAt, () => demoItem(demo, byId));
  for (const analysis of siteAnalyses) offer(analysis.createdAt, () => analysisItem(analysis, byId, currency));
  for (const prospect of prospects) offerProspectItems(prospect, currency, offer);
  return kept.map((entry) => entry.make());
}

function readableTime(at: string | null | undefined): Date | undefined {
  if (!at) return undefined;
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

export function dayLabel(at: string | null | undefined, now: Date): string {
  const date = readableTime(at);
  if (!date) return "Earlier";
  const days = Math.round((localMidnight(now) - localMidnight(date)) / DAY_MS);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  return date.getFullYear() === now.getFullYear()
    ? date.toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" })
    : date.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}

/** Groups in the order of their first item. */
export function groupByDay(items: readonly ActivityItem[], now: Date): ActivityGroup[] {
  const groups = new Map<string, ActivityItem[]>();
  for (const item of items) {
    const label = dayLabel(item.at, now);
    const group = groups.get(label) ?? [];
    group.push(item);
    groups.set(label, group);
  }
  return [...groups].map(([label, groupItems]) => ({ label, items: groupItems }));
}

export function timeLabel(at: string | null | undefined, now: Date): string {
  const date = readableTime(at);
  if (!date) return "";
  if (localMidnight(date) !== localMidnight(now)) {
    return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  }
  const minutes = Math.max(0, Math.round((now.getTime() - date.getTime()) / 60_000));
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  return `${Math.round(minutes / 60)}h ago`;
}
