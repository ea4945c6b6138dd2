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

function demoItems(demos: readonly DemoSite[], byId: ReadonlyMap<string, Prospect>): ActivityItem[] {
  return demos.map((demo) => ({
    key: `demo-${demo.id}`,
    label: "Demo built ·",
    business: demo.name,
    prospectId: demo.prospectId,
    detail:
      joinPresent([demo.location || byId.get(demo.prospectId)?.city, demo.projectType || demo.type]) || "Showcase site ready",
    at: demo.builtAt,
    icon: Globe,
    tone: "violet",
  }));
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

function analysisItems(
  analyses: readonly SiteAnalysis[],
  byId: ReadonlyMap<string, Prospect>,
  currency: string,
): ActivityItem[] {
  return analyses.map((analysis) => ({
    key: `analysis-${analysis.id}`,
    label: "Rebuild plan ·",
    business: byId.get(analysis.prospectId)?.name ?? "Prospect",
    prospectId: analysis.prospectId,
    detail: analysisDetail(analysis, currency),
    at: analysis.createdAt,
    icon: ClipboardList,
    tone: "cyan",
  }));
}

const QUALITY_BADGES: Record<string, { text: string; tone: Tone }> = {
  good: { text: "Good site", tone: "emerald" },
  poor: { text: "Poor site", tone: "amber" },
  broken: { text: "Broken", tone: "rose" },
  no_site: { text: "No site", tone: "cyan" },
};

function prospectItems(prospect: Prospect, currency: string): ActivityItem[] {
  const place = placeOf(prospect);
  const base = { business: prospect.name, prospectId: prospect.id };
  const items: ActivityItem[] = [];
  if (prospect.wonAt) {
    items.push({
      ...base,
      key: `won-${prospect.id}`,
      label: "Revenue won ·",
      detail: dealSummary(prospect, currency),
      at: prospect.wonAt,
      icon: Trophy,
      tone: "emerald",
    });
  }
  if (prospect.websiteCheckedAt) {
    const quality = prospect.websiteQuality ?? "";
    const badge = Object.hasOwn(QUALITY_BADGES, quality) ? QUALITY_BADGES[quality] : undefined;
    items.push({
      ...base,
      key: `checked-${prospect.id}`,
      label: "Website graded ·",
      detail: prospect.websiteCheckNote?.trim() || place || "Website assessed",
      at: prospect.websiteCheckedAt,
      icon: ScanSearch,
      tone: badge?.tone ?? "cyan",
      ...(badge ? { badge } : {}),
    });
  }
  if (prospect.contactedAt) {
    items.push({
      ...base,
      key: `contacted-${prospect.id}`,
      label: "Contacted ·",
      detail: place || "First touch made",
      at: prospect.contactedAt,
      icon: MessageCircle,
      tone: "cyan",
    });
  }
  if (prospect.buildRequestedAt) {
    items.push({
      ...base,
      key: `build-request-${prospect.id}`,
      label: "Build requested ·",
      detail: place || "Queued for build",
      at: prospect.buildRequestedAt,
      icon: Hammer,
      tone: "violet",
    });
  }
  if (prospect.gradeRequestedAt && !prospect.websiteCheckedAt) {
    items.push({
      ...base,
      key: `grade-request-${prospect.id}`,
      label: "Website check pending ·",
      detail: place || "Awaiting verdict",
      at: prospect.gradeRequestedAt,
      icon: Hourglass,
      tone: "amber",
    });
  }
  return items;
}

/** The newest 15 events; an unreadable time counts as the oldest. */
export function activityItems(
  prospects: readonly Prospect[],
  demos: readonly DemoSite[],
  siteAnalyses: readonly SiteAnalysis[],
  currency: string,
): ActivityItem[] {
  const byId = new Map(prospects.map((prospect) => [prospect.id, prospect]));
  return [
    ...demoItems(demos, byId),
    ...analysisItems(siteAnalyses, byId, currency),
    ...prospects.flatMap((prospect) => prospectItems(prospect, currency)),
  ]
    .sort((a, b) => timeOf(b.at) - timeOf(a.at))
    .slice(0, ACTIVITY_LIMIT);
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
