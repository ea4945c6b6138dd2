// Engine records for tests, with only what a case cares about spelled out.
import type { DemoSite, Prospect, SiteAnalysis } from "../lib/types";

export function prospect(overrides: Partial<Prospect> = {}): Prospect {
  return {
    id: "p1",
    name: "Oak Barbers",
    city: "Leeds",
    countryCode: "GB",
    industry: "barbers",
    status: "new",
    leadType: "no_website",
    ...overrides,
  };
}

export function demo(overrides: Partial<DemoSite> = {}): DemoSite {
  return {
    id: "d1",
    prospectId: "p1",
    name: "Oak Barbers",
    slug: "oak-barbers",
    staticPath: "/sites/oak-barbers",
    previewImagePath: null,
    builtAt: "2025-03-01T10:00:00.000Z",
    deployedUrl: null,
    ...overrides,
  };
}

export function siteAnalysis(overrides: Partial<SiteAnalysis> = {}): SiteAnalysis {
  return {
    id: "a1",
    prospectId: "p1",
    createdAt: "2025-03-01T10:00:00.000Z",
    summary: "",
    ...overrides,
  };
}
