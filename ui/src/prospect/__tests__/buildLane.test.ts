import { describe, expect, it } from "vitest";
import type { Prospect } from "../../lib/types";
import { demo, prospect, siteAnalysis } from "../../testing/records";
import { buildLane, SITE_ANALYSIS_WINDOW_MS } from "../buildLane";

const CHECKED = { websiteCheckedAt: "2025-03-01T10:00:00.000Z" };

describe("buildLane", () => {
  const lanes: Array<[string, Partial<Prospect>, boolean, string, string]> = [
    // description, prospect, has a demo, lane, reason
    ["a won prospect with a demo", { status: "won" }, true, "regenerate", "Existing demo available"],
    ["a won prospect without one", { status: "won" }, false, "blocked", "Closed or already built"],
    ["a lost prospect with a demo", { status: "lost" }, true, "blocked", "Closed or already built"],
    ["an archived prospect with a demo", { status: "archived" }, true, "blocked", "Closed or already built"],
    ["demo_built without a demo in the list", { status: "demo_built" }, false, "blocked", "Closed or already built"],
    ["not checked", { leadType: "no_website" }, false, "grade_first", "Grade website first"],
    ["checked but unknown", { ...CHECKED, websiteQuality: "unknown" }, false, "grade_first", "Grade website first"],
    ["a good site", { ...CHECKED, websiteQuality: "good", leadType: "poor_website" }, false, "blocked", "Website is good"],
    [
      "has_website, no_site and no address",
      { ...CHECKED, leadType: "has_website", websiteQuality: "no_site" },
      false,
      "blocked",
      "No rebuild verdict",
    ],
    [
      "has_website with a poor verdict",
      { ...CHECKED, leadType: "has_website", websiteQuality: "poor", detectedWebsite: "https://oak.test" },
      false,
      "ready",
      "Ready for rebuild",
    ],
    ["no website confirmed", { ...CHECKED, leadType: "no_website", websiteQuality: "no_site" }, false, "ready", "Ready for first site"],
    ["social only, broken", { ...CHECKED, leadType: "social_only", websiteQuality: "broken" }, false, "ready", "Ready for rebuild"],
    ["an odd lead type with a stray verdict", { ...CHECKED, leadType: "other", websiteQuality: "fine" }, false, "blocked", "Not buildable"],
  ];

  it.each(lanes)("%s", (_name, fields, withDemo, lane, reason) => {
    const result = buildLane(prospect(fields), withDemo ? [demo()] : []);
    expect([result.lane, result.reason]).toEqual([lane, reason]);
    expect(result.demo).toEqual(lane === "regenerate" ? demo() : undefined);
  });

  it("regenerates from the prospect's newest demo, whatever the list order", () => {
    const older = demo({ id: "old", builtAt: "2025-01-01T00:00:00.000Z" });
    const newer = demo({ id: "new", builtAt: "2025-02-01T00:00:00.000Z" });
    const other = demo({ id: "other", prospectId: "p2", builtAt: "2025-09-01T00:00:00.000Z" });
    expect(buildLane(prospect(), [older, other, newer]).demo?.id).toBe("new");
    expect(buildLane(prospect(), [newer, older]).demo?.id).toBe("new");
  });

  const rebuilds: Array<[string, Partial<Prospect>, boolean]> = [
    ["poor verdict", { websiteQuality: "poor" }, true],
    ["broken verdict", { websiteQuality: "broken" }, true],
    ["poor_website lead", { leadType: "poor_website" }, true],
    ["broken_website lead", { leadType: "broken_website" }, true],
    ["own address, not judged", { detectedWebsite: "https://oak.test" }, true],
    ["own address judged no_site", { detectedWebsite: "https://oak.test", websiteQuality: "no_site" }, false],
    ["no address at all", { leadType: "no_website" }, false],
  ];

  it.each(rebuilds)("isRebuild: %s", (_name, fields, isRebuild) => {
    expect(buildLane(prospect(fields)).isRebuild).toBe(isRebuild);
  });

  describe("the 30-day site analysis window", () => {
    const now = Date.parse("2025-04-01T00:00:00.000Z");
    const rebuild = prospect({ leadType: "poor_website" });
    const at = (ms: number) => new Date(ms).toISOString();
    const windows: Array<[string, ReturnType<typeof siteAnalysis>[], boolean]> = [
      ["exactly 30 days old", [siteAnalysis({ createdAt: at(now - SITE_ANALYSIS_WINDOW_MS) })], true],
      ["one millisecond older", [siteAnalysis({ createdAt: at(now - SITE_ANALYSIS_WINDOW_MS - 1) })], false],
      ["an unreadable date", [siteAnalysis({ createdAt: "last spring" })], false],
      ["no plan", [], false],
      ["only another prospect's plan", [siteAnalysis({ prospectId: "p2", createdAt: at(now) })], false],
      [
        "the first listed plan is the one judged",
        [siteAnalysis({ createdAt: at(now - SITE_ANALYSIS_WINDOW_MS - 1) }), siteAnalysis({ id: "a2", createdAt: at(now) })],
        false,
      ],
    ];

    it.each(windows)("%s", (_name, analyses, recent) => {
      expect(buildLane(rebuild, [], analyses, now).hasRecentSiteAnalysis).toBe(recent);
    });

    it("a new site never needs a plan", () => {
      expect(buildLane(prospect({ leadType: "no_website" }), [], [], now).hasRecentSiteAnalysis).toBe(true);
    });
  });
});
