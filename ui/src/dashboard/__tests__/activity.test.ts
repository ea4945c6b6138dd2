import { describe, expect, it } from "vitest";
import { demo, prospect, siteAnalysis } from "../../testing/records";
import { activityItems, dayLabel, groupByDay, timeLabel } from "../activity";

// The fake clock: 14:30 local time on 12 June 2025.
const NOW = new Date(2025, 5, 12, 14, 30, 0);
const local = (...parts: [number, number, number, number?, number?]) =>
  new Date(parts[0], parts[1], parts[2], parts[3] ?? 12, parts[4] ?? 0).toISOString();

describe("activity items", () => {
  it("makes one item per demo, plan and prospect milestone, newest first", () => {
    const owner = prospect({
      id: "p1",
      name: "Oak Barbers",
      city: "Leeds",
      wonAt: local(2025, 5, 12, 9),
      dealAmount: 900,
      websiteCheckedAt: local(2025, 5, 11),
      websiteQuality: "poor",
      websiteCheckNote: "  Dated layout.  ",
      contactedAt: local(2025, 5, 10),
      buildRequestedAt: local(2025, 5, 9),
      gradeRequestedAt: local(2025, 5, 8),
    });
    const items = activityItems(
      [owner, prospect({ id: "p2", name: "Hair Co", city: null, industry: "", gradeRequestedAt: local(2025, 5, 1) })],
      [demo({ id: "d1", builtAt: local(2025, 5, 12, 10), location: null, projectType: "rebuild" })],
      [siteAnalysis({ id: "a1", prospectId: "gone", createdAt: "not a date", summary: "x".repeat(80) })],
      "GBP",
    );
    expect(items.map((item) => [item.key, item.label, item.business, item.detail, item.badge?.text])).toEqual([
      ["demo-d1", "Demo built ·", "Oak Barbers", "Leeds · rebuild", undefined],
      ["won-p1", "Revenue won ·", "Oak Barbers", "£900", undefined],
      ["checked-p1", "Website graded ·", "Oak Barbers", "Dated layout.", "Poor site"],
      ["contacted-p1", "Contacted ·", "Oak Barbers", "Leeds · barbers", undefined],
      ["build-request-p1", "Build requested ·", "Oak Barbers", "Leeds · barbers", undefined],
      ["grade-request-p2", "Website check pending ·", "Hair Co", "Awaiting verdict", undefined],
      ["analysis-a1", "Rebuild plan ·", "Prospect", "x".repeat(64), undefined],
    ]);
    expect(items.find((item) => item.key === "checked-p1")?.tone).toBe("amber");
  });

  const plans: Array<[string, Partial<ReturnType<typeof siteAnalysis>>, string]> = [
    ["prices, pages and tier", { suggestedPriceMin: 600, suggestedPriceMax: 900, existingPageCount: 4, demoPageCount: 6, rebuildTier: "premium" }, "£600–£900 · 4→6 pages · premium rebuild"],
    ["one price only", { suggestedPriceMin: 600, rebuildTier: "standard" }, "standard rebuild"],
    ["a zero page count", { existingPageCount: 0, demoPageCount: 6, summary: "Keep the menu." }, "Keep the menu."],
  ];
  it.each(plans)("describes a plan with %s", (_name, fields, detail) => {
    const [item] = activityItems([], [], [siteAnalysis(fields)], "GBP");
    expect(item.detail).toBe(detail);
  });

  it("keeps the newest 15", () => {
    const many = Array.from({ length: 20 }, (_, i) => demo({ id: `d${i}`, builtAt: local(2025, 5, 1 + i) }));
    const items = activityItems([], many, [], "GBP");
    expect(items).toHaveLength(15);
    expect(items[0].key).toBe("demo-d19");
  });

  it("keeps the same 15 as ordering every event by time would, ties and unreadable times included", () => {
    // Times repeat across the three kinds, run from old to new, and some cannot be read.
    const at = (i: number) => (i % 11 === 0 ? "someday" : local(2025, 4, 1 + (i % 9), i % 4));
    const prospects = Array.from({ length: 60 }, (_, i) =>
      prospect({ id: `p${i}`, name: `Shop ${i}`, contactedAt: at(i), wonAt: i % 3 ? null : at(i + 1), buildRequestedAt: at(i + 2) }),
    );
    const demos = Array.from({ length: 40 }, (_, i) => demo({ id: `d${i}`, prospectId: `p${i}`, builtAt: at(i + 3) }));
    const plans = Array.from({ length: 40 }, (_, i) => siteAnalysis({ id: `a${i}`, prospectId: `p${i}`, createdAt: at(i + 4) }));
    const timeOf = (text: string | null | undefined) => (text && !Number.isNaN(Date.parse(text)) ? Date.parse(text) : 0);
    const everything = [
      ...demos.map((d) => ({ key: `demo-${d.id}`, at: d.builtAt })),
      ...plans.map((a) => ({ key: `analysis-${a.id}`, at: a.createdAt })),
      ...prospects.flatMap((p) => [
        ...(p.wonAt ? [{ key: `won-${p.id}`, at: p.wonAt }] : []),
        { key: `contacted-${p.id}`, at: p.contactedAt },
        { key: `build-request-${p.id}`, at: p.buildRequestedAt },
      ]),
    ];
    const expected = [...everything].sort((a, b) => timeOf(b.at) - timeOf(a.at)).slice(0, 15).map((item) => item.key);
    expect(activityItems(prospects, demos, plans, "GBP").map((item) => item.key)).toEqual(expected);
  });

  it("gives a demo without place or kind its fallback text", () => {
    const [item] = activityItems([], [demo({ prospectId: "gone", location: null })], [], "GBP");
    expect(item.detail).toBe("Showcase site ready");
  });
});

describe("feed grouping with a fake clock", () => {
  const days: Array<[string, string | null, string]> = [
    ["earlier today", local(2025, 5, 12, 0, 5), "Today"],
    ["in the future", local(2025, 5, 13, 9), "Today"],
    ["yesterday, late", local(2025, 5, 11, 23, 59), "Yesterday"],
    ["two days ago", local(2025, 5, 10), new Date(2025, 5, 10).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" })],
    ["last year", local(2024, 11, 31), new Date(2024, 11, 31).toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" })],
    ["an unreadable time", "soon", "Earlier"],
    ["no time", null, "Earlier"],
  ];
  it.each(days)("%s goes under %j", (_name, at, label) => {
    expect(dayLabel(at, NOW)).toBe(label);
  });

  it("orders groups by their first item", () => {
    const items = activityItems(
      [],
      [
        demo({ id: "a", builtAt: local(2025, 5, 12, 9) }),
        demo({ id: "b", builtAt: local(2025, 5, 11, 9) }),
        demo({ id: "c", builtAt: local(2025, 5, 12, 8) }),
        demo({ id: "d", builtAt: "unreadable" }),
      ],
      [],
      "GBP",
    );
    expect(groupByDay(items, NOW).map((group) => [group.label, group.items.map((item) => item.key)])).toEqual([
      ["Today", ["demo-a", "demo-c"]],
      ["Yesterday", ["demo-b"]],
      ["Earlier", ["demo-d"]],
    ]);
  });

  const times: Array<[string, string | null, string]> = [
    ["20 seconds ago", new Date(NOW.getTime() - 20_000).toISOString(), "just now"],
    ["a minute in the future", new Date(NOW.getTime() + 60_000).toISOString(), "just now"],
    ["5 minutes ago", new Date(NOW.getTime() - 5 * 60_000).toISOString(), "5m ago"],
    ["59 minutes ago", new Date(NOW.getTime() - 59 * 60_000).toISOString(), "59m ago"],
    ["90 minutes ago", new Date(NOW.getTime() - 90 * 60_000).toISOString(), "2h ago"],
    ["yesterday", local(2025, 5, 11, 9, 5), new Date(2025, 5, 11, 9, 5).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })],
    ["unreadable", "whenever", ""],
  ];
  it.each(times)("%s reads %j", (_name, at, label) => {
    expect(timeLabel(at, NOW)).toBe(label);
  });
});
