// The rules that turn what the user types into the areas sent to the data engine.
import { COUNTRY_OPTIONS } from "./countries";
import { PLACE_PRESETS, type PlacePreset } from "./placePresets";

/** Trimmed, lower-cased, every run of white space folded to one blank. */
export function placeKey(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, " ");
}

export function normalizeCountryCode(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const code = value.trim().toUpperCase();
  return /^[A-Z]{2}$/.test(code) ? code : undefined;
}

const LABELS: ReadonlyMap<string, string> = new Map(COUNTRY_OPTIONS.map((row) => [row.value, row.label]));

export function countryLabel(code: string | null | undefined): string | undefined {
  if (!code) return undefined;
  return LABELS.get(code) ?? code;
}

const COUNTRY_ALIASES: Readonly<Record<string, readonly string[]>> = {
  GB: ["uk", "united kingdom", "great britain", "england", "scotland", "wales", "northern ireland"],
  US: ["us", "usa", "united states", "united states of america"],
  AE: ["uae", "united arab emirates"],
};

function aliasesOf(code: string): readonly string[] {
  return COUNTRY_ALIASES[code] ?? [code.toLowerCase(), (countryLabel(code) ?? code).toLowerCase()];
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function containsTerm(text: string, term: string): boolean {
  return new RegExp(`(^|[,\\s])${escapeRegExp(term)}($|[,\\s])`).test(text);
}

/** Adds the country's name unless the area already names the country. */
export function qualifyArea(area: string, country: string | null | undefined): string {
  const folded = area.replace(/\s+/g, " ").trim();
  const code = normalizeCountryCode(country);
  if (!folded || !code) return folded;
  const lower = folded.toLowerCase();
  if (aliasesOf(code).some((alias) => containsTerm(lower, alias))) return folded;
  return `${folded}, ${countryLabel(code)}`;
}

/** The area for display, without a trailing ", <country name>". */
export function stripCountry(area: string, country: string | null | undefined): string {
  const label = countryLabel(normalizeCountryCode(country));
  if (!label) return area;
  return area.replace(new RegExp(`,\\s*${escapeRegExp(label)}$`, "i"), "");
}

export function presetsFor(country: string | null | undefined): readonly PlacePreset[] {
  const code = normalizeCountryCode(country);
  if (!code) return PLACE_PRESETS.GLOBAL;
  return PLACE_PRESETS[code] ?? [];
}

export function localPlaceSuggestions(country: string | null | undefined, text: string, max = 8): PlacePreset[] {
  const key = placeKey(text);
  const matches = presetsFor(country).filter(
    (preset) => !key || placeKey(`${preset.label} ${preset.mainText} ${preset.secondaryText}`).includes(key),
  );
  return matches.slice(0, Math.max(1, max));
}
