import { describe, expect, it } from "vitest";
import type { Prospect, RevenueSummary } from "../../lib/types";
import { demo, prospect } from "../../testing/records";
import { nextActionFor, nextActions } from "../nextActions";
import { reminders } from "../reminders";

describe("nextActionFor", () => {
  const rules: Array<[string, Partial<Prospect>, boolean, string | undefined, string, number]> = [
    // description, prospect, has a demo in the list, action, reason, priority
    ["a deal amount", { dealAmount: 450, qualityScore: 10 }, false, "Work open deal", "£450 in progress", 130],
    ["a deal amount of 0", { dealAmount: 0 }, false, "Work open deal", "£0 in progress", 120],
    ["a retainer alone", { monthlyRecurringAmount: 49 }, false, "Work open deal", "£49/mo in progress", 120],
    ["both amounts", { dealAmount: 450, monthlyRecurringAmount: 49 }, false, "Work open deal", "£450 + £49/mo in progress", 120],
    ["a demo, not contacted", { qualityScore: 60 }, true, "Pitch the demo", "Demo ready, not contacted", 172],
    ["demo_built without a demo listed", { status: "demo_built" }, false, "Pitch the demo", "Demo ready, not contacted", 112],
    ["contacted with a demo", { status: "contacted", contactedAt: "2025-01-01" }, true, "Follow up", "Contacted, not closed", 100],
    ["a build request", { buildRequestedAt: "2025-01-01" }, false, "Check build request", "Demo requested", 90],
    ["a check request, not judged", { gradeRequestedAt: "2025-01-01", websiteQuality: "unknown" }, false, "Website check pending", "Website check pending", 82],
    ["no website", { leadType: "no_website" }, false, "Build first-site offer", "No website found", 74],
    ["no site confirmed", { leadType: "has_website", websiteQuality: "no_site" }, false, "Build first-site offer", "No website found", 74],
    ["a poor site", { leadType: "has_website", websiteQuality: "poor" }, false, "Prepare redesign pitch", "Weak site opportunity", 70],
    ["a good site", { leadType: "has_website", websiteQuality: "good", qualityScore: 5 }, false, "Make first contact", "Qualified lead waiting", 60],
  ];

  it.each(rules)("%s", (_name, fields, withDemo, action, reason, priority) => {
    const owners = new Set(withDemo ? ["p1"] : []);
    expect(nextActionFor(prospect(fields), owners, "GBP")).toMatchObject({ action, reason, priority });
  });

  it.each(["won", "lost", "archived"])("gives a %s prospect none, even with a deal", (status) => {
    expect(nextActionFor(prospect({ status, dealAmount: 900 }), new Set(), "GBP")).toBeUndefined();
  });

  it("formats the deal in the display currency", () => {
    expect(nextActionFor(prospect({ dealAmount: 1200 }), new Set(), "USD")?.reason).toBe("$1,200 in progress");
  });
});

describe("nextActions", () => {
  it("keeps the six highest, ties in list order", () => {
    const list = Array.from({ length: 8 }, (_, i) => prospect({ id: `p${i}`, leadType: "has_website", websiteQuality: "good" }));
    list[5] = prospect({ id: "p5", dealAmount: 10 });
    const actions = nextActions(list, [], "GBP");
    expect(actions.map((a) => a.prospect.id)).toEqual(["p5", "p0", "p1", "p2", "p3", "p4"]);
  });

  it("counts a demo in the list as having one", () => {
    const [action] = nextActions([prospect({ id: "p2" })], [demo({ prospectId: "p2" })], "GBP");
    expect(action.action).toBe("Pitch the demo");
  });
});

describe("reminders", () => {
  const revenue: RevenueSummary = { openDeals: 4 };
  const list = [
    prospect({ id: "a", status: "demo_built" }),
    prospect({ id: "b", contactedAt: "2025-01-01", status: "contacted" }),
    prospect({ id: "c", buildRequestedAt: "2025-01-01" }),
    prospect({ id: "d", buildRequestedAt: "2025-01-01" }),
    prospect({ id: "e", status: "won", buildRequestedAt: "2025-01-01" }),
    prospect({ id: "f", status: "new", contactedAt: "2025-01-01" }),
  ];

  it("counts open prospects only and takes open deals from the revenue summary", () => {
    const rows = reminders(list, [demo({ prospectId: "d" })], revenue);
    expect(rows.map((row) => [row.label, row.count, row.filter])).toEqual([
      ["Demos ready to pitch", 2, "demo-ready"],
      ["Not contacted", 3, "not-contacted"],
      ["Follow-ups due", 1, "follow-up"],
      ["Open deals", 4, "open-deals"],
      ["Builds requested", 1, "build-requested"],
    ]);
  });

  it("shows 0 open deals without a revenue summary", () => {
    expect(reminders([], [], undefined)[3].count).toBe(0);
  });
});
