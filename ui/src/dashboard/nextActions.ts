// What to do next with each open prospect, most valuable first.
import {
  CircleDollarSign,
  Hammer,
  Hourglass,
  Paintbrush,
  PhoneCall,
  Presentation,
  Sparkles,
  UserRound,
  type LucideIcon,
} from "lucide-react";
import { dealSummary, hasDemo, isClosed } from "../lib/prospectFacts";
import type { DemoSite, Prospect } from "../lib/types";

export type Tone = "emerald" | "violet" | "amber" | "cyan" | "slate" | "rose";

export interface NextAction {
  prospect: Prospect;
  action: string;
  reason: string;
  priority: number;
  icon: LucideIcon;
  tone: Tone;
}

export const NEXT_ACTION_LIMIT = 6;

export function isFirstSiteLead(prospect: Prospect): boolean {
  return prospect.leadType === "no_website" || prospect.leadType === "social_only" || prospect.websiteQuality === "no_site";
}

export function isRedesignLead(prospect: Prospect): boolean {
  return (
    prospect.leadType === "poor_website" ||
    prospect.leadType === "broken_website" ||
    prospect.websiteQuality === "poor" ||
    prospect.websiteQuality === "broken"
  );
}

export function demoOwners(demos: readonly DemoSite[]): Set<string> {
  return new Set(demos.map((demo) => demo.prospectId));
}

/** Nothing for a closed prospect; else the first rule that matches. */
export function nextActionFor(
  prospect: Prospect,
  withDemo: ReadonlySet<string>,
  currency: string,
): NextAction | undefined {
  if (isClosed(prospect)) return undefined;
  const score = prospect.qualityScore ?? 0;
  const demo = hasDemo(prospect, withDemo);
  const make = (action: string, reason: string, base: number, icon: LucideIcon, tone: Tone): NextAction => ({
    prospect,
    action,
    reason,
    priority: base + score,
    icon,
    tone,
  });
  if (prospect.dealAmount != null || prospect.monthlyRecurringAmount != null) {
    return make("Work open deal", `${dealSummary(prospect, currency)} in progress`, 120, CircleDollarSign, "emerald");
  }
  if (demo && !prospect.contactedAt) return make("Pitch the demo", "Demo ready, not contacted", 112, Presentation, "violet");
  if (prospect.status === "contacted") return make("Follow up", "Contacted, not closed", 100, PhoneCall, "amber");
  if (prospect.buildRequestedAt && !demo) return make("Check build request", "Demo requested", 90, Hammer, "violet");
  if (prospect.gradeRequestedAt && (!prospect.websiteQuality || prospect.websiteQuality === "unknown")) {
    return make("Website check pending", "Website check pending", 82, Hourglass, "cyan");
  }
  if (isFirstSiteLead(prospect)) return make("Build first-site offer", "No website found", 74, Sparkles, "cyan");
  if (isRedesignLead(prospect)) return make("Prepare redesign pitch", "Weak site opportunity", 70, Paintbrush, "amber");
  return make("Make first contact", "Qualified lead waiting", 55, UserRound, "slate");
}

/** The six most valuable actions; equal priorities keep the prospects' order. */
export function nextActions(prospects: readonly Prospect[], demos: readonly DemoSite[], currency: string): NextAction[] {
  const withDemo = demoOwners(demos);
  return prospects
    .map((prospect) => nextActionFor(prospect, withDemo, currency))
    .filter((action): action is NextAction => action !== undefined)
    .sort((a, b) => b.priority - a.priority)
    .slice(0, NEXT_ACTION_LIMIT);
}
