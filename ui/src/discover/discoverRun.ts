// One discover run: the engine once per business type, the replies merged.
import { describeFailure } from "../lib/failure";
import type { DiscoveryResult, DiscoveryRow, IndustryOption } from "../lib/types";
import { placeKey } from "./places";

export const LIMIT_START = 15;
export const RADIUS_START = 20;

/** A field's text as a whole number from 1 to 50; not a number gives the start value, empty gives 1. */
export function clampField(text: string, start: number): number {
  const value = Number(text.trim());
  if (Number.isNaN(value)) return start;
  return Math.min(50, Math.max(1, Math.round(value)));
}

/** Keeps the first spelling of texts that are the same by place key. */
export function uniqueByPlaceKey(texts: readonly string[]): string[] {
  const seen = new Set<string>();
  return texts.filter((text) => {
    const key = placeKey(text);
    if (!key || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/**
 * Rows by prospect id in order of first appearance, a later "saved" row
 * replacing an earlier known one; counts summed; the first reply's area.
 */
export function mergeResults(replies: readonly DiscoveryResult[]): DiscoveryResult {
  const rows = new Map<string, DiscoveryRow>();
  for (const reply of replies) {
    for (const row of reply.rows ?? []) {
      const earlier = rows.get(row.id);
      if (!earlier || (row.status === "saved" && earlier.status !== "saved")) rows.set(row.id, row);
    }
  }
  const sum = (key: "saved" | "skipped" | "discovered") => replies.reduce((total, reply) => total + (reply[key] ?? 0), 0);
  const strategies = new Set(replies.map((reply) => reply.googleStrategy).filter(Boolean));
  const first = replies[0];
  return {
    ok: true,
    provider: first?.provider ?? "osm",
    googleStrategy: strategies.size > 1 ? "mixed" : first?.googleStrategy,
    saved: sum("saved"),
    skipped: sum("skipped"),
    discovered: sum("discovered"),
    area: first?.area,
    areas: first?.areas,
    rows: [...rows.values()],
  };
}

export interface RunOutcome {
  /** The merged replies of the business types that succeeded; none when the first failed. */
  result: DiscoveryResult | undefined;
  /** Why the run stopped early. */
  error: string | undefined;
  /** Business types the failed reply offers instead. */
  industries: IndustryOption[];
}

/**
 * Runs each business type in turn and stops at the first failure. What the
 * earlier types saved stays in the outcome: the engine has stored it already.
 */
export async function runDiscovery(
  businessTypes: readonly string[],
  discoverOne: (businessType: string) => Promise<DiscoveryResult>,
): Promise<RunOutcome> {
  const replies: DiscoveryResult[] = [];
  const outcome = (error?: string, industries: IndustryOption[] = []): RunOutcome => ({
    result: replies.length > 0 ? mergeResults(replies) : undefined,
    error,
    industries,
  });
  for (const businessType of businessTypes) {
    let reply: DiscoveryResult;
    try {
      reply = await discoverOne(businessType);
    } catch (failure) {
      return outcome(describeFailure(failure) ?? "Discovery failed.");
    }
    if (!reply.ok) return outcome(`${businessType}: ${reply.error || "Discovery failed."}`, reply.industries ?? []);
    replies.push(reply);
  }
  return outcome();
}

/** The quick-check note of one saved row. */
export function quickCheckNote(reply: { ok: boolean; message?: string | null; outcome?: string | null }): string {
  if (!reply.ok) return "error";
  if (reply.message) return reply.message;
  return reply.outcome === "broken" ? "Website did not load reliably" : "Quick check complete";
}

export function strategyLabel(strategy: string | null | undefined): string | undefined {
  switch (strategy) {
    case "nearby":
      return "Google nearby";
    case "text":
      return "Google text";
    case "mixed":
      return "Google mixed";
    default:
      return undefined;
  }
}

/** A website address without its scheme and a leading "www.". */
export function bareWebsite(url: string): string {
  return url.replace(/^https?:\/\//i, "").replace(/^www\./i, "");
}
