import { describe, expect, it } from "vitest";
import type { Prospect } from "../../lib/types";
import { demo, prospect, siteAnalysis } from "../../testing/records";
import {
  launchButtonText,
  launchLanes,
  launchRequests,
  missingAnalysisText,
  prunedSelection,
  quickSelection,
  seedLane,
  selectedRows,
  selectionCounts,
  toggledSelection,
} from "../launchSelection";
import { regenerateDialogLabels } from "../RegenerateDialogText";
import { reasoningForProvider } from "../useBuildStudio";

const NOW = Date.parse("2025-03-10T00:00:00.000Z");
const checked = (id: string, fields: Partial<Prospect> = {}) =>
  prospect({ id, name: id, websiteCheckedAt: "2025-03-01T00:00:00.000Z", websiteQuality: "no_site", ...fields });

describe("lanes", () => {
  const prospects = [
    checked("first", { leadType: "no_website" }),
    checked("rebuild", { leadType: "poor_website", websiteQuality: "poor", detectedWebsite: "https://old.example" }),
    checked("good", { websiteQuality: "good", leadType: "has_website" }),
    prospect({ id: "ungraded" }),
    checked("built", { status: "won" }),
    checked("demoed"),
  ];
  const lanes = launchLanes(prospects, [demo({ prospectId: "demoed" })], [siteAnalysis({ prospectId: "rebuild" })], NOW);

  it("sorts prospects into ready and regenerate, counting the blocked and leaving the ungraded out", () => {
    expect(lanes.ready.map((row) => row.prospect.id)).toEqual(["first", "rebuild"]);
    expect(lanes.regenerate.map((row) => row.prospect.id)).toEqual(["demoed"]);
    expect(lanes.blockedCount).toBe(2);
  });

  it("counts rebuilds and those without a recent analysis among the selected", () => {
    const stale = launchLanes(prospects, [], [], NOW + 40 * 24 * 3600 * 1000);
    const all = new Set(["first", "rebuild"]);
    expect(selectionCounts(selectedRows(lanes.ready, all, new Set()))).toEqual({
      selectedCount: 2,
      rebuildCount: 1,
      missingAnalysisCount: 0,
    });
    expect(selectionCounts(selectedRows(stale.ready, all, new Set()))).toEqual({
      selectedCount: 2,
      rebuildCount: 1,
      missingAnalysisCount: 1,
    });
  });
});

describe("quick selections", () => {
  const rows = launchLanes(
    [
      checked("requested", { buildRequestedAt: "2025-03-01T00:00:00.000Z", leadType: "has_website", websiteQuality: "poor" }),
      checked("social", { leadType: "social_only" }),
      checked("busy", { buildRequestedAt: "2025-03-01T00:00:00.000Z" }),
      checked("verdict-only", { leadType: "has_website", websiteQuality: "broken", detectedWebsite: "https://x.example" }),
    ],
    [],
    [],
    NOW,
  ).ready;
  const busy = new Set(["busy"]);

  it.each([
    ["build-requested", ["requested"]],
    ["first-site", ["requested", "social", "verdict-only"]],
    ["regenerations", ["requested", "social", "verdict-only"]],
    ["clear", []],
  ] as const)("%s picks %j", (kind, ids) => {
    expect([...quickSelection(kind, rows, busy)]).toEqual(ids);
  });

  it("prunes hidden and busy prospects and ignores toggling them", () => {
    const selection = new Set(["social", "busy", "gone"]);
    expect([...prunedSelection(selection, rows, busy)]).toEqual(["social"]);
    const kept = new Set(["social"]);
    expect(prunedSelection(kept, rows, busy)).toBe(kept);
    expect(toggledSelection(kept, "busy", rows, busy)).toBe(kept);
    expect(toggledSelection(kept, "gone", rows, busy)).toBe(kept);
    expect([...toggledSelection(kept, "social", rows, busy)]).toEqual([]);
    expect([...toggledSelection(kept, "requested", rows, busy)]).toEqual(["social", "requested"]);
  });

  it("sends the selected prospects in list order", () => {
    const selected = selectedRows(rows, new Set(["verdict-only", "requested", "busy"]), busy);
    expect(launchRequests(selected)).toEqual([
      { prospectId: "requested", prospectName: "requested" },
      { prospectId: "verdict-only", prospectName: "verdict-only" },
    ]);
  });

  it("preselects a seed only where it is offered and not busy", () => {
    const lanes = launchLanes([checked("a"), checked("b")], [demo({ prospectId: "b" })], [], NOW);
    expect(seedLane("a", lanes, new Set())).toBe("ready");
    expect(seedLane("b", lanes, new Set())).toBe("regenerate");
    expect(seedLane("a", lanes, new Set(["a"]))).toBeUndefined();
    expect(seedLane("missing", lanes, new Set())).toBeUndefined();
  });
});

describe("texts", () => {
  it.each([
    ["ready", "idle", "/sites", 0, "Build sites"],
    ["ready", "idle", "/sites", 1, "Build 1 site"],
    ["regenerate", "warning", "/sites", 3, "Regenerate 3 sites"],
    ["ready", "idle", null, 2, "Set website folder in Settings"],
    ["ready", "updating", null, 2, "Updating builders..."],
  ] as const)("%s lane, %s, folder %j, %d selected: %j", (lane, status, root, count, text) => {
    expect(launchButtonText(lane, status, root, count)).toBe(text);
  });

  it.each([
    [1, "1 selected rebuild candidate has no recent site analysis saved. The build agent must run analysis before rebuilding."],
    [2, "2 selected rebuild candidates have no recent site analysis saved. The build agent must run analysis before rebuilding."],
  ])("%d missing analyses", (count, text) => {
    expect(missingAnalysisText(count)).toBe(text);
  });

  it.each([
    [1, "Regenerate this website?", "Regenerate"],
    [3, "Regenerate these websites?", "Regenerate 3"],
  ])("regenerating %d asks %j with %j", (count, title, confirmLabel) => {
    const requests = Array.from({ length: count }, (_, n) => ({ prospectId: `p${n}`, prospectName: `P${n}` }));
    expect(regenerateDialogLabels(requests)).toEqual({ title, confirmLabel });
  });

  it.each([
    ["codex", "max", "high"],
    ["codex", "xhigh", "xhigh"],
    ["claude", "high", "high"],
    ["claude", "max", "max"],
    ["claude", "extreme", "high"],
  ])("switching to %s keeps %s as %s", (provider, reasoning, kept) => {
    expect(reasoningForProvider(provider, reasoning)).toBe(kept);
  });
});
