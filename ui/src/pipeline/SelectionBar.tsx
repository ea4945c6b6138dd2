import { Button } from "../components/Button";

export interface SelectionCounts {
  selected: number;
  needCheck: number;
  pending: number;
  buildReady: number;
}

export interface SelectionBarProps {
  counts: SelectionCounts;
  allSelected: boolean;
  running: "grade" | "build" | undefined;
  deleting: boolean;
  onToggleAll: () => void;
  onVerify: () => void;
  onQueueBuilds: () => void;
  onDelete: () => void;
}

export function SelectionBar({ counts, allSelected, running, deleting, onToggleAll, onVerify, onQueueBuilds, onDelete }: SelectionBarProps) {
  const busy = running !== undefined || deleting;
  return (
    <div className="ck-panel flex flex-wrap items-center gap-3 rounded-xl px-4 py-2.5">
      <Button variant="secondary" size="sm" onClick={onToggleAll}>
        {allSelected ? "Clear all" : "Select all"}
      </Button>
      <span className="text-xs text-ck-text">{counts.selected} selected</span>
      {counts.selected > 0 ? (
        <span className="text-xs text-ck-muted">
          {counts.needCheck} need website check · {counts.pending} review queued · {counts.buildReady} ready to build
        </span>
      ) : null}
      <div className="ml-auto flex flex-wrap items-center gap-2">
        <Button variant="secondary" size="sm" disabled={counts.needCheck === 0 || busy} onClick={onVerify}>
          {running === "grade" ? "Queuing…" : `Verify websites${counts.needCheck > 0 ? ` (${counts.needCheck})` : ""}`}
        </Button>
        <Button
          variant={counts.buildReady > 0 ? "primary" : "secondary"}
          size="sm"
          disabled={counts.buildReady === 0 || busy}
          onClick={onQueueBuilds}
        >
          {running === "build"
            ? "Queuing…"
            : counts.buildReady > 0
              ? `Queue demo sites (${counts.buildReady})`
              : "No builds ready"}
        </Button>
        <Button variant="danger" size="sm" disabled={counts.selected === 0 || busy} onClick={onDelete}>
          {deleting ? "Deleting…" : `Delete${counts.selected > 0 ? ` (${counts.selected})` : ""}`}
        </Button>
      </div>
    </div>
  );
}
