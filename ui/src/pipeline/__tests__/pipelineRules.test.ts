import { describe, expect, it } from "vitest";
import type { Prospect } from "../../lib/types";
import { demo, prospect } from "../../testing/records";
import { pageButtons, pageCount, pageFooter, pipelineRows, type PipelineFilterKey } from "../pipelineRules";

const list: Prospect[] = [
  prospect({ id: "first", leadType: "no_website", qualityScore: 40 }),
  prospect({ id: "social", leadType: "social_only", websiteQuality: "poor" }),
  prospect({ id: "poor", leadType: "has_website", websiteQuality: "poor", qualityScore: 80 }),
  prospect({ id: "broken", leadType: "broken_website", qualityScore: 80 }),
  prospect({ id: "demo", leadType: "has_website", status: "demo_built", qualityScore: 0 }),
  prospect({ id: "contacted", leadType: "has_website", status: "contacted", contactedAt: "2025-01-01" }),
  prospect({ id: "deal", leadType: "has_website", dealAmount: 0 }),
  prospect({ id: "monthly", leadType: "has_website", monthlyRecurringAmount: 49 }),
  prospect({ id: "won", leadType: "no_website", status: "won", dealAmount: 500, buildRequestedAt: "2025-01-01" }),
  prospect({ id: "requested", leadType: "has_website", buildRequestedAt: "2025-01-01" }),
];

describe("pipeline filters", () => {
  const filters: Array<[PipelineFilterKey, string[]]> = [
    ["all", ["poor", "broken", "first", "demo", "social", "contacted", "deal", "monthly", "won", "requested"]],
    ["first-site", ["first", "social", "won"]],
    ["redesign", ["poor", "broken", "social"]],
    ["demo-ready", ["demo"]],
    ["not-contacted", ["poor", "broken", "first", "demo", "social", "deal", "monthly", "requested"]],
    ["follow-up", ["contacted"]],
    ["open-deals", ["deal"]],
    ["build-requested", ["requested"]],
  ];
  it.each(filters)("%s keeps %j, best score first", (filter, ids) => {
    expect(pipelineRows(list, [], filter, "").map((row) => row.prospect.id)).toEqual(ids);
  });

  it("searches name, city and industry, trimmed and in any case", () => {
    const rows = [
      prospect({ id: "a", name: "Oak Barbers", city: "Leeds", industry: "barbers" }),
      prospect({ id: "b", name: "Hair Co", city: "York", industry: "hair salons" }),
    ];
    expect(pipelineRows(rows, [], "all", "  YORK ").map((row) => row.prospect.id)).toEqual(["b"]);
    expect(pipelineRows(rows, [], "all", "leeds oak").map((row) => row.prospect.id)).toEqual([]);
    expect(pipelineRows(rows, [], "all", "hair").map((row) => row.prospect.id)).toEqual(["b"]);
  });

  it("opens the prospect's newest demo, whatever the list order", () => {
    const demos = [
      demo({ id: "old", builtAt: "2025-01-01T00:00:00Z", slug: "oak-old" }),
      demo({ id: "new", builtAt: "2025-03-01T00:00:00Z", slug: "oak-new" }),
    ];
    const [row] = pipelineRows([prospect()], demos, "all", "");
    expect(row.facts.demo?.slug).toBe("oak-new");
    expect(row.facts.hasDemo).toBe(true);
  });
});

describe("pipeline facts", () => {
  const checked = { websiteCheckedAt: "2025-01-01", websiteQuality: "no_site" };
  const facts: Array<[string, Partial<Prospect>, Partial<Record<string, boolean>>]> = [
    ["unchecked", {}, { needsWebsiteCheck: true, checkPending: false, buildReady: false }],
    ["checked no site", checked, { websiteChecked: true, needsWebsiteCheck: false, buildReady: true }],
    ["checked good", { ...checked, websiteQuality: "good" }, { buildReady: false }],
    ["verdict unknown", { ...checked, websiteQuality: "unknown" }, { websiteChecked: false, needsWebsiteCheck: true }],
    ["check requested", { gradeRequestedAt: "2025-01-01" }, { checkPending: true, needsWebsiteCheck: false }],
    ["build already requested", { ...checked, buildRequestedAt: "2025-01-01" }, { buildReady: false }],
    ["closed", { ...checked, status: "lost" }, { buildReady: false, needsWebsiteCheck: false }],
    ["demo_built", { ...checked, status: "demo_built" }, { hasDemo: true, buildReady: false }],
  ];
  it.each(facts)("%s", (_name, fields, expected) => {
    expect(pipelineRows([prospect(fields)], [], "all", "")[0].facts).toMatchObject(expected);
  });
});

describe("paging", () => {
  const footers: Array<[number, number, string]> = [
    [3, 25, "Showing 25–25 of 25 prospects"],
    [1, 25, "Showing 1–12 of 25 prospects"],
    [2, 24, "Showing 13–24 of 24 prospects"],
    [1, 1, "Showing 1–1 of 1 prospect"],
  ];
  it.each(footers)("page %i of %i prospects reads %j", (page, total, footer) => {
    expect(pageFooter(page, total)).toBe(footer);
  });

  it.each([
    [0, 1],
    [12, 1],
    [13, 2],
    [25, 3],
  ])("%i prospects make %i pages", (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });

  const buttons: Array<[number, number, string]> = [
    [5, 10, "1 … 4 5 6 … 10"],
    [2, 10, "1 2 3 … 10"],
    [1, 10, "1 2 … 10"],
    [3, 10, "1 2 3 4 … 10"],
    [4, 10, "1 … 3 4 5 … 10"],
    [9, 10, "1 … 8 9 10"],
    [10, 10, "1 … 9 10"],
    [4, 7, "1 2 3 4 5 6 7"],
    [1, 1, "1"],
  ];
  it.each(buttons)("page %i of %i shows %j", (current, pages, expected) => {
    expect(pageButtons(current, pages).join(" ")).toBe(expected);
  });
});
