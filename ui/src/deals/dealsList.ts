// Which prospects are deals, and their order in the Deals table.
import type { Prospect } from "../lib/types";

export type DealFilterKey = "all" | "contacted" | "won" | "lost";

export const DEAL_FILTERS: ReadonlyArray<{ key: DealFilterKey; label: string }> = [
  { key: "all", label: "All" },
  { key: "contacted", label: "Contacted" },
  { key: "won", label: "Won" },
  { key: "lost", label: "Lost" },
];

const DEAL_STATUS_ORDER: Readonly<Record<string, number>> = {
  contacted: 0,
  qualified: 1,
  demo_built: 1,
  new: 2,
  won: 3,
  lost: 4,
  archived: 5,
};

function statusRank(status: string): number {
  return Object.hasOwn(DEAL_STATUS_ORDER, status) ? DEAL_STATUS_ORDER[status] : 9;
}

export function isDeal(prospect: Prospect): boolean {
  return (
    prospect.dealAmount != null ||
    prospect.monthlyRecurringAmount != null ||
    Boolean(prospect.contactedAt) ||
    ["contacted", "won", "lost"].includes(prospect.status)
  );
}

/** By status, then the larger project, then the larger retainer; ties keep the list order. */
export function dealRows(prospects: readonly Prospect[], filter: DealFilterKey): Prospect[] {
  return prospects
    .filter((prospect) => isDeal(prospect) && (filter === "all" || prospect.status === filter))
    .sort(
      (a, b) =>
        statusRank(a.status) - statusRank(b.status) ||
        (b.dealAmount ?? 0) - (a.dealAmount ?? 0) ||
        (b.monthlyRecurringAmount ?? 0) - (a.monthlyRecurringAmount ?? 0),
    );
}
