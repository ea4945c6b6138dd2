import { describe, expect, it } from "vitest";
import type { Prospect } from "../../lib/types";
import { prospect } from "../../testing/records";
import { dealRows, isDeal, type DealFilterKey } from "../dealsList";

describe("isDeal", () => {
  const cases: Array<[string, Partial<Prospect>, boolean]> = [
    ["a project value of 0", { dealAmount: 0 }, true],
    ["a retainer", { monthlyRecurringAmount: 49 }, true],
    ["a first contact", { contactedAt: "2025-01-01" }, true],
    ["status contacted", { status: "contacted" }, true],
    ["status won", { status: "won" }, true],
    ["status lost", { status: "lost" }, true],
    ["an archived prospect without amounts", { status: "archived" }, false],
    ["a new prospect", {}, false],
  ];
  it.each(cases)("%s", (_name, fields, deal) => {
    expect(isDeal(prospect(fields))).toBe(deal);
  });
});

describe("Deals sort", () => {
  const list = [
    prospect({ id: "archived", status: "archived", dealAmount: 9000 }),
    prospect({ id: "won-small", status: "won", dealAmount: 300 }),
    prospect({ id: "qualified", status: "qualified", dealAmount: 400 }),
    prospect({ id: "built", status: "demo_built", dealAmount: 800 }),
    prospect({ id: "lost", status: "lost" }),
    prospect({ id: "odd", status: "paused", dealAmount: 50 }),
    prospect({ id: "won-big", status: "won", dealAmount: 300, monthlyRecurringAmount: 60 }),
    prospect({ id: "contacted", status: "contacted" }),
    prospect({ id: "new-a", status: "new", monthlyRecurringAmount: 20 }),
    prospect({ id: "new-b", status: "new", monthlyRecurringAmount: 20 }),
  ];

  const orders: Array<[DealFilterKey, string[]]> = [
    ["all", ["contacted", "built", "qualified", "new-a", "new-b", "won-big", "won-small", "lost", "archived", "odd"]],
    ["won", ["won-big", "won-small"]],
    ["contacted", ["contacted"]],
    ["lost", ["lost"]],
  ];
  it.each(orders)("%s lists %j", (filter, ids) => {
    expect(dealRows(list, filter).map((deal) => deal.id)).toEqual(ids);
  });
});
