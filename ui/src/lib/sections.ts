export const SECTION_KEYS = ["dashboard", "discover", "pipeline", "build", "showcase", "deals", "settings"] as const;

export type SectionKey = (typeof SECTION_KEYS)[number];

export function isSectionKey(value: unknown): value is SectionKey {
  return typeof value === "string" && (SECTION_KEYS as readonly string[]).includes(value);
}
