// Whether a prospect can get a demo site built, and why not. Build Studio's
// launch panel and the prospect page sort prospects by the same rule.
import { isWebsiteChecked, newestDemoOf } from "../lib/prospectFacts";
import type { DemoSite, Prospect, SiteAnalysis } from "../lib/types";

export type BuildLaneName = "ready" | "regenerate" | "blocked" | "grade_first";

export interface BuildLane {
  lane: BuildLaneName;
  reason: string;
  /** The prospect's existing demo, set only in the lane "regenerate". */
  demo: DemoSite | undefined;
  isRebuild: boolean;
  hasRecentSiteAnalysis: boolean;
}

export const SITE_ANALYSIS_WINDOW_MS = 30 * 24 * 60 * 60 * 1000;

const FIRST_SITE_QUALITIES: ReadonlySet<string> = new Set(["no_site", "poor", "broken"]);
const BUILDABLE_LEAD_TYPES: ReadonlySet<string> = new Set(["no_website", "social_only", "poor_website", "broken_website"]);

type LaneProspect = Pick<
  Prospect,
  "id" | "status" | "leadType" | "websiteQuality" | "websiteCheckedAt" | "detectedWebsite"
>;

function isRebuildProspect(prospect: LaneProspect): boolean {
  const quality = prospect.websiteQuality;
  return (
    quality === "poor" ||
    quality === "broken" ||
    prospect.leadType === "poor_website" ||
    prospect.leadType === "broken_website" ||
    (Boolean(prospect.detectedWebsite) && quality !== "no_site")
  );
}

function recentAnalysis(prospectId: string, siteAnalyses: readonly SiteAnalysis[], now: number): boolean {
  // The list is newest first, so the first of this prospect's plans is its latest.
  const latest = siteAnalyses.find((analysis) => analysis.prospectId === prospectId);
  if (!latest) return false;
  const createdAt = new Date(latest.createdAt).getTime();
  if (Number.isNaN(createdAt)) return false;
  return now - createdAt <= SITE_ANALYSIS_WINDOW_MS;
}

function laneOf(prospect: LaneProspect, demo: DemoSite | undefined, isRebuild: boolean): [BuildLaneName, string] {
  if (demo && prospect.status !== "lost" && prospect.status !== "archived") return ["regenerate", "Existing demo available"];
  if (["demo_built", "won", "lost", "archived"].includes(prospect.status)) return ["blocked", "Closed or already built"];
  if (!isWebsiteChecked(prospect)) return ["grade_first", "Grade website first"];
  if (prospect.websiteQuality === "good") return ["blocked", "Website is good"];
  if (prospect.leadType === "has_website" && !isRebuild) return ["blocked", "No rebuild verdict"];
  if (FIRST_SITE_QUALITIES.has(prospect.websiteQuality ?? "") || BUILDABLE_LEAD_TYPES.has(prospect.leadType)) {
    return ["ready", isRebuild ? "Ready for rebuild" : "Ready for first site"];
  }
  return ["blocked", "Not buildable"];
}

export function buildLane(
  prospect: LaneProspect,
  demos: readonly DemoSite[] = [],
  siteAnalyses: readonly SiteAnalysis[] = [],
  now: number = Date.now(),
): BuildLane {
  const existing = newestDemoOf(prospect.id, demos);
  const isRebuild = isRebuildProspect(prospect);
  const hasRecentSiteAnalysis = !isRebuild || recentAnalysis(prospect.id, siteAnalyses, now);
  const [lane, reason] = laneOf(prospect, existing, isRebuild);
  return { lane, reason, demo: lane === "regenerate" ? existing : undefined, isRebuild, hasRecentSiteAnalysis };
}
