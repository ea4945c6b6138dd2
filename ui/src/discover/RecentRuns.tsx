import { History } from "lucide-react";
import type { DiscoverySource } from "./businessTypes";

export interface RecentRun {
  key: string;
  source: DiscoverySource;
  country: string;
  /** The run's areas joined by "; ". */
  location: string;
  businessTypes: string[];
  found: number;
  saved: number;
}

export const RECENT_RUN_LIMIT = 6;

export function RecentRuns({ runs, onChoose }: { runs: readonly RecentRun[]; onChoose: (run: RecentRun) => void }) {
  if (runs.length === 0) return null;
  return (
    <div className="flex flex-col gap-1.5">
      <h3 className="ck-eyebrow flex items-center gap-1.5">
        <History size={12} aria-hidden="true" /> Recent runs
      </h3>
      {runs.map((run) => (
        <button
          key={run.key}
          type="button"
          onClick={() => onChoose(run)}
          className="ck-priority-row rounded-lg border border-transparent px-2.5 py-1.5 text-left"
        >
          <span className="block truncate text-xs font-medium text-ck-text">{run.businessTypes.join(", ")}</span>
          <span className="block truncate text-[11px] text-ck-muted">
            {run.location} · {run.source} · {run.found} found <span className="text-emerald-300">+{run.saved}</span>
          </span>
        </button>
      ))}
    </div>
  );
}
