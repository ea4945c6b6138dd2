import { describe, expect, it } from "vitest";
import { BUSINESS_TYPES, QUICK_PICKS } from "../businessTypes";
import { COUNTRY_OPTIONS, COUNTRY_PICKER_OPTIONS } from "../countries";
import { AREA_GROUPS, PLACE_PRESETS } from "../placePresets";
import {
  countryLabel,
  localPlaceSuggestions,
  normalizeCountryCode,
  placeKey,
  presetsFor,
  qualifyArea,
  stripCountry,
} from "../places";

describe("qualifyArea", () => {
  const cases: Array<[string, string | null, string]> = [
    ["Leeds", "GB", "Leeds, United Kingdom"],
    ["leeds uk", "GB", "leeds uk"],
    ["Bangor, Northern Ireland", "GB", "Bangor, Northern Ireland"],
    ["Usk", "US", "Usk, United States"],
    ["Paris", "FR", "Paris, France"],
    ["Paris, fr", "FR", "Paris, fr"],
    ["  Leeds   city  ", "GB", "Leeds city, United Kingdom"],
    ["Dubai", "AE", "Dubai, United Arab Emirates"],
    ["Dubai UAE", "ae", "Dubai UAE"],
    ["Leeds", "GLOBAL", "Leeds"],
    ["Leeds", null, "Leeds"],
    ["", "GB", ""],
    // The alias is taken literally, never as a pattern.
    ["Leeds (uk)", "GB", "Leeds (uk), United Kingdom"],
  ];
  it.each(cases)("%j in %s gives %j", (area, country, expected) => {
    expect(qualifyArea(area, country)).toBe(expected);
  });
});

describe("stripCountry", () => {
  const cases: Array<[string, string, string]> = [
    ["Leeds, United Kingdom", "GB", "Leeds"],
    ["Leeds,united kingdom", "GB", "Leeds"],
    ["Singapore", "SG", "Singapore"],
    ["Leeds, United Kingdom", "GLOBAL", "Leeds, United Kingdom"],
    ["York, United Kingdom, United Kingdom", "GB", "York, United Kingdom"],
  ];
  it.each(cases)("%j in %s shows as %j", (area, country, expected) => {
    expect(stripCountry(area, country)).toBe(expected);
  });
});

describe("country codes", () => {
  const codes: Array<[unknown, string | undefined]> = [
    [" gb ", "GB"],
    ["GLOBAL", undefined],
    ["", undefined],
    ["GBR", undefined],
    ["G1", undefined],
    [42, undefined],
  ];
  it.each(codes)("normalizeCountryCode(%j) is %j", (value, expected) => {
    expect(normalizeCountryCode(value)).toBe(expected);
  });

  it("labels a known code, echoes an unknown one and gives nothing for none", () => {
    expect(countryLabel("KR")).toBe("South Korea");
    expect(countryLabel("QQ")).toBe("QQ");
    expect(countryLabel("")).toBeUndefined();
  });

  it("lists 257 countries, United Kingdom first, and the picker by name with Global last", () => {
    expect(COUNTRY_OPTIONS).toHaveLength(257);
    expect(new Set(COUNTRY_OPTIONS.map((row) => row.value)).size).toBe(257);
    expect(COUNTRY_OPTIONS[0]).toEqual({ value: "GB", label: "United Kingdom" });
    expect(COUNTRY_PICKER_OPTIONS[0].label).toBe("Afghanistan");
    expect(COUNTRY_PICKER_OPTIONS.at(-1)).toMatchObject({ value: "GLOBAL", searchKey: "global / unrestricted global" });
    expect(COUNTRY_PICKER_OPTIONS.find((row) => row.value === "CI")?.searchKey).toBe("cote d'ivoire ci");
  });
});

describe("place presets", () => {
  it("holds 190 towns for GB sorted by town, labelled with the country", () => {
    const gb = PLACE_PRESETS.GB;
    expect(gb).toHaveLength(190);
    const towns = gb.map((preset) => preset.mainText);
    expect(towns).toEqual([...towns].sort((a, b) => a.localeCompare(b)));
    expect(gb.find((preset) => preset.mainText === "Bradford")).toEqual({
      label: "Bradford, United Kingdom",
      mainText: "Bradford",
      secondaryText: "West Yorkshire, United Kingdom",
      countryCode: "GB",
      source: "preset",
      searchText: "Bradford, United Kingdom",
    });
  });

  it("gives the country alone as the region where there is none", () => {
    expect(PLACE_PRESETS.DE[0]).toMatchObject({ label: "Berlin, Germany", secondaryText: "Germany" });
    expect(PLACE_PRESETS.GLOBAL.find((preset) => preset.countryCode === "SG")).toMatchObject({
      label: "Singapore",
      mainText: "Singapore",
      secondaryText: "Singapore",
    });
  });

  const presets: Array<[string | null, number]> = [
    ["NL", 0],
    ["GLOBAL", 8],
    ["", 8],
    ["GBR", 8],
    ["us", 8],
    ["IE", 5],
  ];
  it.each(presets)("presetsFor(%j) has %i presets", (country, count) => {
    expect(presetsFor(country)).toHaveLength(count);
  });

  it("matches typed text against label, main and secondary text by place key", () => {
    expect(localPlaceSuggestions("GB", "  west   YORKSHIRE", 250).map((p) => p.mainText)).toEqual([
      "Bradford",
      "Halifax",
      "Huddersfield",
      "Keighley",
      "Leeds",
      "Shipley",
      "Wakefield",
    ]);
    expect(localPlaceSuggestions("GB", "")).toHaveLength(8);
    expect(localPlaceSuggestions("GB", "", 0)).toHaveLength(1);
    expect(localPlaceSuggestions("NL", "Amsterdam")).toEqual([]);
  });

  it("has area groups for GB, US and the world", () => {
    expect(AREA_GROUPS.GB.map((group) => group.label)).toEqual(["West Yorkshire", "Bradford edge", "North growth"]);
    expect(AREA_GROUPS.GB[1].areas).toContain("Bingley, United Kingdom");
    expect(AREA_GROUPS.GLOBAL[1].areas).toContain("Singapore");
  });
});

describe("business types", () => {
  it("holds 87 types and 12 quick picks that are all among them", () => {
    expect(BUSINESS_TYPES).toHaveLength(87);
    const names = new Set(BUSINESS_TYPES.map((type) => type.name));
    expect(QUICK_PICKS).toHaveLength(12);
    expect(QUICK_PICKS.every((pick) => names.has(pick))).toBe(true);
  });

  it("folds white space in a place key", () => {
    expect(placeKey("  New \t York ")).toBe("new york");
  });
});
