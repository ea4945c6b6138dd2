import { describe, expect, it } from "vitest";
import { demo } from "../../testing/records";
import { showcaseList, type ShowcaseFilterKey } from "../showcaseList";

const demos = [
  demo({ id: "old", name: "Oak Barbers", slug: "oak-barbers", builtAt: "2025-01-01T00:00:00Z", projectType: "rebuild" }),
  demo({ id: "none", name: "Hair Co", slug: "hair-co", builtAt: null, location: "York" }),
  demo({ id: "new", name: "Joe's Pizza", slug: "joes-pizza-leeds", builtAt: "2025-03-01T00:00:00Z", projectType: "new" }),
  demo({ id: "typed", name: "Fix It", slug: "fix-it", builtAt: "2025-02-01T00:00:00Z", projectType: null, type: "rebuild" }),
];

describe("showcaseList", () => {
  const cases: Array<[ShowcaseFilterKey, string, string[]]> = [
    ["all", "", ["new", "typed", "old", "none"]],
    ["rebuild", "", ["old"]],
    ["new", "", ["new", "typed", "none"]],
    ["all", "  PIZZA-LEEDS ", ["new"]],
    ["all", "york", ["none"]],
    ["rebuild", "pizza", []],
  ];
  it.each(cases)("%s with %j lists %j", (filter, search, ids) => {
    expect(showcaseList(demos, filter, search).map((d) => d.id)).toEqual(ids);
  });
});
