import { describe, expect, it } from "vitest";
import { appBarHeading, type HeadingData } from "../appBarHeading";
import type { AppView } from "../view";

const loaded: HeadingData = {
  stats: { total: 42 },
  revenue: { openDeals: 3, wonValue: 12345, monthlyRecurringValue: 0 },
  prospectCount: 1,
  demoCount: 1,
  currency: "GBP",
};
const beforeLoad: HeadingData = { stats: undefined, revenue: undefined, prospectCount: 0, demoCount: 0, currency: "GBP" };

describe("appBarHeading", () => {
  it.each<[AppView, HeadingData, string, string | undefined]>([
    [{ name: "dashboard" }, loaded, "Dashboard", "42 prospects"],
    [{ name: "dashboard" }, beforeLoad, "Dashboard", undefined],
    [{ name: "discover" }, beforeLoad, "Discover", "Find your next clients — OSM (free) or Google Places"],
    [{ name: "pipeline" }, loaded, "Pipeline", "1 prospect"],
    [{ name: "pipeline", pipelineFilter: "redesign" }, beforeLoad, "Pipeline", "0 prospects"],
    [{ name: "build" }, beforeLoad, "Build Studio", "Parallel showcase-site build agents"],
    [{ name: "showcase" }, loaded, "Showcase", "1 built site"],
    [{ name: "showcase" }, beforeLoad, "Showcase", "0 built sites"],
    [{ name: "showcase" }, { ...loaded, demoCount: 2 }, "Showcase", "2 built sites"],
    [{ name: "deals" }, loaded, "Deals", "3 open · £12.3k won"],
    [
      { name: "deals" },
      { ...loaded, currency: "USD", revenue: { openDeals: 1, wonValue: 900, monthlyRecurringValue: 1500 } },
      "Deals",
      "1 open · $900 won · $1.5k/mo",
    ],
    [{ name: "deals" }, beforeLoad, "Deals", undefined],
    [{ name: "settings" }, beforeLoad, "Settings", "Preferences & data"],
    [{ name: "detail", id: "p1", from: "build" }, beforeLoad, "Prospect details", "Build Studio"],
  ])("%j", (view, data, title, subtitle) => {
    expect(appBarHeading(view, data)).toEqual({ title, subtitle });
  });
});
