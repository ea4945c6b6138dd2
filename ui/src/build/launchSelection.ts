// Which prospects the launch panel offers, what a quick selection picks, and
// what the launch button sends.
import type { BuilderStatus } from "./builderCheck";
import type { BuildRequest, DemoSite, Prospect, SiteAnalysis } from "../lib/types";
import { buildLane, type BuildLane } from "../prospect/buildLane";

export type LaunchLane = "ready" | "regenerate";

export interface LaneRow {
  prospect: Prospect;
  lane: BuildLane;
}

export interface LaunchLanes {
  ready: LaneRow[];
  regenerate: LaneRow[];
  /** Prospects hidden because nothing should be built for them. */
  blockedCount: number;
}

/** The prospects in list order, by lane; those still to be graded are neither listed nor counted. */
export function launchLanes(
  prospects: readonly Prospect[],
  demos: readonly DemoSite[],
  siteAnalyses: readonly SiteAnalysis[],
  now = Date.now(),
): LaunchLanes {
  const lanes: LaunchLanes = { ready: [], regenerate: [], blockedCount: 0 };
  for (const prospect of prospects) {
    const lane = buildLane(prospect, demos, siteAnalyses, now);
    if (lane.lane === "ready") lanes.ready.push({ prospect, lane });
    else if (lane.lane === "regenerate") lanes.regenerate.push({ prospect, lane });
    else if (lane.lane === "blocked") lanes.blockedCount += 1;
  }
  return lanes;
}

export type QuickSelection = "build-requested" | "first-site" | "regenerations" | "clear";

const FIRST_SITE_LEAD_TYPES = new Set(["no_website", "social_only", "poor_website", "broken_website"]);
const FIRST_SITE_QUALITIES = new Set(["no_site", "poor", "broken"]);

function quickMatch(kind: QuickSelection, prospect: Prospect): boolean {
  switch (kind) {
    case "build-requested":
      return prospect.buildRequestedAt != null;
    case "first-site":
      return (
        FIRST_SITE_LEAD_TYPES.has(prospect.leadType) || FIRST_SITE_QUALITIES.has(prospect.websiteQuality ?? "unknown")
      );
    case "regenerations":
      return true;
    case "clear":
      return false;
  }
}

/** The selection a quick-selection button makes among the visible prospects that are not busy. */
export function quickSelection(kind: QuickSelection, rows: readonly LaneRow[], busy: ReadonlySet<string>): Set<string> {
  return new Set(
    rows.filter((row) => !busy.has(row.prospect.id) && quickMatch(kind, row.prospect)).map((row) => row.prospect.id),
  );
}

/** The selection without prospects that are no longer visible or are being built; the same set when nothing left. */
export function prunedSelection(
  selection: ReadonlySet<string>,
  rows: readonly LaneRow[],
  busy: ReadonlySet<string>,
): ReadonlySet<string> {
  const visible = new Set(rows.map((row) => row.prospect.id));
  const kept = [...selection].filter((id) => visible.has(id) && !busy.has(id));
  return kept.length === selection.size ? selection : new Set(kept);
}

export function toggledSelection(
  selection: ReadonlySet<string>,
  id: string,
  rows: readonly LaneRow[],
  busy: ReadonlySet<string>,
): ReadonlySet<string> {
  if (busy.has(id) || !rows.some((row) => row.prospect.id === id)) return selection;
  const next = new Set(selection);
  if (!next.delete(id)) next.add(id);
  return next;
}

/** The visible rows that are selected and not busy, in list order. */
export function selectedRows(
  rows: readonly LaneRow[],
  selection: ReadonlySet<string>,
  busy: ReadonlySet<string>,
): LaneRow[] {
  return rows.filter((row) => selection.has(row.prospect.id) && !busy.has(row.prospect.id));
}

export function selectionCounts(selected: readonly LaneRow[]) {
  const rebuilds = selected.filter((row) => row.lane.isRebuild);
  return {
    selectedCount: selected.length,
    rebuildCount: rebuilds.length,
    missingAnalysisCount: rebuilds.filter((row) => !row.lane.hasRecentSiteAnalysis).length,
  };
}

export function launchRequests(selected: readonly LaneRow[]): BuildRequest[] {
  return selected.map((row) => ({ prospectId: row.prospect.id, prospectName: row.prospect.name }));
}

/** Where a seed prospect can be preselected: its lane, when it is offered and not busy. */
export function seedLane(seedId: string | undefined, lanes: LaunchLanes, busy: ReadonlySet<string>): LaunchLane | undefined {
  if (seedId === undefined || busy.has(seedId)) return undefined;
  if (lanes.ready.some((row) => row.prospect.id === seedId)) return "ready";
  if (lanes.regenerate.some((row) => row.prospect.id === seedId)) return "regenerate";
  return undefined;
}

export function launchButtonText(
  lane: LaunchLane,
  builderStatus: BuilderStatus,
  outputRoot: string | null | undefined,
  selectedCount: number,
): string {
  if (builderStatus === "updating") return "Updating builders...";
  if (!outputRoot) return "Set website folder in Settings";
  const words = [lane === "regenerate" ? "Regenerate" : "Build"];
  if (selectedCount > 0) words.push(String(selectedCount));
  words.push(selectedCount === 1 ? "site" : "sites");
  return words.join(" ");
}

export function missingAnalysisText(count: number): string {
  return `${count} selected rebuild ${count === 1 ? "candidate has" : "candidates have"} no recent site analysis saved. The build agent must run analysis before rebuilding.`;
}

export function emptyLaneText(lane: LaunchLane, prospectCount: number): string {
  if (prospectCount === 0) return "No prospects yet. Discover some in the cockpit.";
  return lane === "ready"
    ? "No ready builds. Run Discovery for verified prospects or switch to Regenerate."
    : "No demos available for regeneration.";
}
