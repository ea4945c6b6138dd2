import { PanelRightOpen, X } from "lucide-react";
import { useEffect, useRef, type KeyboardEvent } from "react";
import { Tooltip } from "../components/Tooltip";
import type { JobInfo } from "../lib/types";
import { switcherOrder } from "./jobs";
import { JobStatusIcon } from "./JobStatusIcon";

export interface BuildSwitcherProps {
  jobs: readonly JobInfo[];
  selectedId: string | undefined;
  open: boolean;
  onToggle: () => void;
  onSelect: (id: string) => void;
  runningCount: number;
}

/** The entry the arrow keys move to, clamped at the ends; with none selected, the first. */
export function switcherStep(ids: readonly string[], selectedId: string | undefined, key: "ArrowDown" | "ArrowUp") {
  const at = selectedId === undefined ? -1 : ids.indexOf(selectedId);
  if (at < 0) return ids[0];
  const next = key === "ArrowDown" ? Math.min(at + 1, ids.length - 1) : Math.max(at - 1, 0);
  return ids[next];
}

/** The list's scroll position that brings the entry wholly into view by its nearer edge, moving as little as it can. */
export function nearestScrollTop(
  box: { top: number; bottom: number },
  entry: { top: number; bottom: number },
  scrollTop: number,
): number {
  const above = entry.top - box.top;
  const below = entry.bottom - box.bottom;
  if (above < 0 && below > 0) return scrollTop;
  if (above < 0) return scrollTop + Math.max(above, below);
  if (below > 0) return scrollTop + Math.min(below, above);
  return scrollTop;
}

export function BuildSwitcher({ jobs, selectedId, open, onToggle, onSelect, runningCount }: BuildSwitcherProps) {
  const ordered = switcherOrder(jobs);
  const list = useRef<HTMLUListElement>(null);

  // Only the list itself scrolls: the panel is still sliding in from outside its clipped column as it
  // opens, and scrolling the entry into view through the page would shift that column (and the log in
  // it) sideways.
  useEffect(() => {
    const box = list.current;
    if (!open || selectedId === undefined || !box) return;
    const entry = box.querySelector<HTMLElement>(`[data-job-id="${CSS.escape(selectedId)}"]`);
    if (entry) box.scrollTop = nearestScrollTop(box.getBoundingClientRect(), entry.getBoundingClientRect(), box.scrollTop);
  }, [open, selectedId]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (ordered.length === 0 || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
    event.preventDefault();
    const next = switcherStep(
      ordered.map((job) => job.id),
      selectedId,
      event.key,
    );
    if (next !== undefined) onSelect(next);
  };

  return (
    <>
      {open ? (
        <div
          data-testid="build-switcher-backdrop"
          onClick={onToggle}
          className="absolute inset-0 z-10 rounded-2xl bg-black/40"
        />
      ) : (
        <Tooltip text="Open build switcher" side="left">
          <button
            type="button"
            aria-label="Open build switcher"
            onClick={onToggle}
            className="absolute top-2.5 right-3 z-10 inline-flex h-8 items-center gap-1.5 rounded-lg bg-white/5 px-2 text-ck-secondary ring-1 ring-white/10 transition hover:bg-white/10 hover:text-ck-text"
          >
            <PanelRightOpen size={16} aria-hidden="true" />
            {runningCount > 0 ? (
              <>
                <span className="ck-live-dot" aria-hidden="true" />
                <span className="text-xs font-semibold text-emerald-300">{runningCount}</span>
              </>
            ) : null}
          </button>
        </Tooltip>
      )}
      <aside
        aria-label="Build switcher"
        aria-hidden={!open}
        inert={!open}
        onKeyDown={onKeyDown}
        className={`ck-popover absolute top-0 right-0 bottom-0 z-20 flex w-64 flex-col overflow-hidden rounded-r-2xl transition-transform duration-300 ${
          open ? "translate-x-0" : "pointer-events-none translate-x-full opacity-0"
        }`}
      >
        <header className="flex items-center justify-between border-b border-white/10 px-3 py-2.5">
          <h3 className="text-sm font-semibold text-ck-text">Builds ({jobs.length})</h3>
          <button
            type="button"
            aria-label="Close build switcher"
            onClick={onToggle}
            className="rounded-md p-1 text-ck-secondary transition hover:bg-white/5 hover:text-ck-text"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        {ordered.length === 0 ? (
          <p className="px-3 py-4 text-xs text-ck-muted">No builds yet.</p>
        ) : (
          <ul ref={list} className="ck-scroll min-h-0 flex-1 overflow-y-auto p-1.5">
            {ordered.map((job) => {
              const selected = job.id === selectedId;
              return (
                <li key={job.id}>
                  <button
                    type="button"
                    data-job-id={job.id}
                    aria-current={selected ? "true" : undefined}
                    onClick={() => onSelect(job.id)}
                    className={`relative flex w-full items-start gap-2 rounded-lg px-2.5 py-2 text-left transition ${
                      selected ? "bg-emerald-500/10" : "hover:bg-white/5"
                    }`}
                  >
                    {selected ? (
                      <span aria-hidden="true" className="absolute top-1.5 bottom-1.5 left-0 w-0.5 rounded-r bg-emerald-400" />
                    ) : null}
                    <span className="mt-0.5">
                      <JobStatusIcon status={job.status} size={14} />
                    </span>
                    <span className="min-w-0">
                      <span className="block truncate text-xs font-medium text-ck-text">{job.prospectName}</span>
                      <span className="block truncate font-mono text-[10px] text-ck-muted">
                        {job.provider} · {job.reasoning}
                      </span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </aside>
    </>
  );
}
