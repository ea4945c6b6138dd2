import { describe, expect, it } from "vitest";
import type { DiscoveryResult, DiscoveryRow } from "../../lib/types";
import { splitTyped, moveHighlight, AREA_SEPARATORS, TYPE_SEPARATORS } from "../chipText";
import { bareWebsite, clampField, mergeResults, quickCheckNote, runDiscovery, uniqueByPlaceKey } from "../discoverRun";

function row(id: string, status = "saved"): DiscoveryRow {
  return { id, name: id, city: "Leeds", industry: "barbers", leadType: "no_website", status };
}

function reply(overrides: Partial<DiscoveryResult> = {}): DiscoveryResult {
  return { ok: true, provider: "osm", saved: 0, skipped: 0, discovered: 0, rows: [], ...overrides };
}

describe("chip parsing", () => {
  const cases: Array<[string, RegExp, string[], string]> = [
    ["Leeds;York", AREA_SEPARATORS, ["Leeds"], "York"],
    ["Leeds\nYork;", AREA_SEPARATORS, ["Leeds", "York"], ""],
    ["Leeds, West Yorkshire", AREA_SEPARATORS, [], "Leeds, West Yorkshire"],
    [" ; ;York", AREA_SEPARATORS, [], "York"],
    ["cafes,gyms;bakeries", TYPE_SEPARATORS, ["cafes", "gyms"], "bakeries"],
  ];
  it.each(cases)("%j splits into %j and leaves %j", (text, separators, pieces, rest) => {
    expect(splitTyped(text, separators)).toEqual({ pieces, rest });
  });

  it.each([
    [-1, 3, 1, 0],
    [-1, 3, -1, 2],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [-1, 0, 1, -1],
  ] as const)("highlight %i of %i moved by %i is %i", (current, count, step, next) => {
    expect(moveHighlight(current, count, step)).toBe(next);
  });
});

describe("limit and radius clamps", () => {
  const cases: Array<[string, number, number]> = [
    ["80", 15, 50],
    ["", 15, 1],
    ["  ", 20, 1],
    ["0", 15, 1],
    ["-4", 15, 1],
    ["12.5", 15, 13],
    ["lots", 15, 15],
    ["lots", 20, 20],
    ["7", 20, 7],
  ];
  it.each(cases)("%j (start %i) becomes %i", (text, start, value) => {
    expect(clampField(text, start)).toBe(value);
  });
});

describe("merging the replies of several business types", () => {
  it("lists a prospect once, as saved, where it first appeared, and sums the counts", () => {
    const merged = mergeResults([
      reply({ rows: [row("a", "known"), row("b")], saved: 1, skipped: 1, discovered: 2, area: { city: "Leeds" }, googleStrategy: "nearby", provider: "google" }),
      reply({ rows: [row("c"), row("a", "saved")], saved: 2, discovered: 2, area: { city: "York" }, googleStrategy: "nearby" }),
      reply({ rows: [row("b", "known")], skipped: 1, discovered: 1 }),
    ]);
    expect(merged.rows.map((r) => [r.id, r.status])).toEqual([
      ["a", "saved"],
      ["b", "saved"],
      ["c", "saved"],
    ]);
    expect([merged.saved, merged.skipped, merged.discovered]).toEqual([3, 2, 5]);
    expect(merged.area).toEqual({ city: "Leeds" });
    expect(merged.provider).toBe("google");
    expect(merged.googleStrategy).toBe("nearby");
  });

  it("calls the strategy mixed when the replies name more than one", () => {
    expect(mergeResults([reply({ googleStrategy: "nearby" }), reply({ googleStrategy: "text" })]).googleStrategy).toBe("mixed");
  });

  it("keeps the first spelling of areas that differ only in case and spacing", () => {
    expect(uniqueByPlaceKey(["Leeds, United Kingdom", "leeds,  united kingdom", " ", "York"])).toEqual(["Leeds, United Kingdom", "York"]);
  });
});

describe("runDiscovery", () => {
  it("runs each business type in turn", async () => {
    const asked: string[] = [];
    const outcome = await runDiscovery(["barbers", "cafes"], async (type) => {
      asked.push(type);
      return reply({ rows: [row(type)], saved: 1, discovered: 1 });
    });
    expect(asked).toEqual(["barbers", "cafes"]);
    expect(outcome.error).toBeUndefined();
    expect(outcome.result?.rows.map((r) => r.id)).toEqual(["barbers", "cafes"]);
  });

  it("keeps what an earlier type saved when a later one fails", async () => {
    const outcome = await runDiscovery(["barbers", "zzz", "cafes"], async (type) =>
      type === "zzz"
        ? reply({ ok: false, error: "Unknown business type.", industries: [{ value: "cafes", label: "Cafes" }] })
        : reply({ rows: [row(type)], saved: 1, discovered: 1 }),
    );
    expect(outcome.result?.rows.map((r) => r.id)).toEqual(["barbers"]);
    expect(outcome.error).toBe("zzz: Unknown business type.");
    expect(outcome.industries).toEqual([{ value: "cafes", label: "Cafes" }]);
  });

  const failures: Array<[string, () => Promise<DiscoveryResult>, string]> = [
    ["a reply without a reason", async () => reply({ ok: false }), "barbers: Discovery failed."],
    ["the core's message", () => Promise.reject("Zandrel is still preparing its local build runtime."), "Zandrel is still preparing its local build runtime."],
    ["a reply that is not JSON", () => Promise.reject(new SyntaxError("Unexpected end of JSON input")), "Unexpected end of JSON input"],
    ["an empty rejection", () => Promise.reject(""), "Discovery failed."],
  ];
  it.each(failures)("names %s", async (_name, discoverOne, error) => {
    const outcome = await runDiscovery(["barbers"], discoverOne);
    expect(outcome).toMatchObject({ result: undefined, error });
  });
});

describe("result texts", () => {
  it.each([
    [{ ok: true, message: "Site loads fast." }, "Site loads fast."],
    [{ ok: true, outcome: "broken" }, "Website did not load reliably"],
    [{ ok: true }, "Quick check complete"],
    [{ ok: false, message: "ignored" }, "error"],
  ])("quick check %j reads %j", (answer, note) => {
    expect(quickCheckNote(answer)).toBe(note);
  });

  it.each([
    ["https://www.oak.test/", "oak.test/"],
    ["HTTP://oak.test", "oak.test"],
    ["oak.test", "oak.test"],
  ])("shows %j as %j", (url, shown) => {
    expect(bareWebsite(url)).toBe(shown);
  });
});
