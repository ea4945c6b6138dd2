import { Play, RotateCw, Square } from "lucide-react";
import type { KeyboardEvent, MouseEvent, ReactNode } from "react";
import { Badge } from "../components/Badge";
import type { JobInfo } from "../lib/types";
import { isOpenJobStatus, isPausedJobStatus, isTerminalJobStatus, jobStatusStyle } from "./jobs";
import { jobSummary } from "./JobLog";
import { JobStatusIcon, STATUS_PILL } from "./JobStatusIcon";

export interface JobRowProps {
  job: JobInfo;
  selected: boolean;
  onSelect: () => void;
  onStop: () => void;
  onRetry: () => void;
  onResume: () => void;
}

const ACTION_TONES = {
  rose: "bg-rose-500/10 text-rose-300 ring-rose-400/30 hover:bg-rose-500/20",
  cyan: "bg-cyan-500/10 text-cyan-300 ring-cyan-400/30 hover:bg-cyan-500/20",
  neutral: "bg-white/5 text-ck-text ring-white/10 hover:bg-white/10",
};

function RowAction({ tone, onPress, children }: { tone: keyof typeof ACTION_TONES; onPress: () => void; children: ReactNode }) {
  // The card is a button too: the action must not also select it.
  const press = (event: MouseEvent) => {
    event.stopPropagation();
    onPress();
  };
  return (
    <button
      type="button"
      onClick={press}
      onKeyDown={(event) => event.stopPropagation()}
      className={`inline-flex h-7 items-center gap-1 rounded-md px-2 text-[11px] font-medium ring-1 transition ${ACTION_TONES[tone]}`}
    >
      {children}
    </button>
  );
}

export function JobRow({ job, selected, onSelect, onStop, onRetry, onResume }: JobRowProps) {
  const style = jobStatusStyle(job.status);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onSelect();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      onClick={onSelect}
      onKeyDown={onKeyDown}
      className={`flex cursor-pointer flex-col gap-3 rounded-xl border p-3 transition ${
        selected ? "border-emerald-400/60 bg-emerald-500/[0.06]" : "border-white/10 bg-white/[0.02] hover:bg-white/[0.04]"
      }`}
    >
      <div className="flex items-start gap-2">
        <span className="mt-0.5">
          <JobStatusIcon status={job.status} />
        </span>
        <div className="min-w-0 flex-1">
          <p className="truncate text-sm font-medium text-ck-text">{job.prospectName}</p>
          <p className="truncate font-mono text-[10px] text-ck-muted">{jobSummary(job)}</p>
        </div>
        <Badge className={`shrink-0 ${STATUS_PILL[style.colour]}`}>{style.label}</Badge>
      </div>
      <div className="mt-auto flex justify-end gap-1.5">
        {isOpenJobStatus(job.status) ? (
          <RowAction tone="rose" onPress={onStop}>
            <Square size={12} aria-hidden="true" />
            Stop
          </RowAction>
        ) : null}
        {isPausedJobStatus(job.status) ? (
          <RowAction tone="cyan" onPress={onResume}>
            <Play size={12} aria-hidden="true" />
            Resume
          </RowAction>
        ) : null}
        {isTerminalJobStatus(job.status) ? (
          <RowAction tone="neutral" onPress={onRetry}>
            <RotateCw size={12} aria-hidden="true" />
            Retry
          </RowAction>
        ) : null}
      </div>
    </div>
  );
}
